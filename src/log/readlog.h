#ifndef VORLEN_LOG_READLOG_H_
#define VORLEN_LOG_READLOG_H_

// The log room (src/log), the only code that reads the tosser's logs:
// open_logs (log/logs.h) orders, opens and sniffs them and cuts out a
// period's stretch, giving one source of bytes; readlog, here, reads that
// source once and turns its lines (the tosser's, with those of SqPrv, the
// tick processor and NEF) into the store's name tables and counters, and
// into the change stream for a listener. The reader's insides, for its
// tests and tools, are in log/handlers.h.

#include "changes/changes.h"
#include "log/logs.h"
#include "log/recorded.h"
#include "store/store.h"

namespace vorlen {

// Reads the logs of `source` once, one after the other as one log, and
// adds what they hold to `counters`. The reader's state (packet origin,
// SqPrv and tick areas, NEF size, first run start) carries from one log to
// the next; each log starts a new line. Ends the run when a log cannot be
// opened or read to its end, after what was read before has been counted.
//
// With a `listener`, every change the reading makes, and every problem
// line, is also handed to it, in log order, with the time of the piece
// that made it when it needs_times() (changes/changes.h). The years of the
// stamps come from source.years(), which open_logs gives when asked
// `with_years`; a log without them dates its first stamp in the current
// year. Without a listener, the reading costs nothing more.
//
// With `carry`, the reading starts in the state it holds (what a reading
// before it ended in) and leaves its own end state there, so that a log
// recorded in many runs is read as in one.
void readlog(LogSource& source, StatCounters& counters,
             ChangeListener* listener = nullptr, ReaderCarry* carry = nullptr);
// The same for the one log at `path`, with the messages of the 1996
// command line, which name no log.
void readlog(const char* path, StatCounters& counters);

}  // namespace vorlen

#endif  // VORLEN_LOG_READLOG_H_

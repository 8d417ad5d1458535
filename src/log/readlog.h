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

// What a reading tells as it goes, for the driver's progress line and its
// warning about a log that is no tosser's log. Called by whichever thread
// reads, one call at a time, never while the store is being changed.
class ReadingWatch {
 public:
  virtual ~ReadingWatch() = default;
  // A chunk of the log source.current() has been read (see
  // LogSource::stored_offset).
  virtual void chunk_read(const LogSource& source) = 0;
  // The log `log`, read from the start of its text to its end and not
  // empty, holds no line of the tosser's form (tosser_form).
  virtual void no_tosser_line(const LogFacts& log) = 0;
  // The reading is over; called before the message of a failure. With
  // `stands` false, it is to be made again (readlog's years proved wrong),
  // and what it found is not to be told.
  virtual void done(bool stands) = 0;
};

// Whether `line` has the form of a line of the tosser (or of a companion
// tool writing to its log): a printable mark in column 0, a blank, a time
// stamp "DD Mon HH:MM:SS" in columns 2 to 16, a blank, a tag of three or
// four capital letters from column 18 and a blank after it.
bool tosser_form(std::string_view line);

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
//
// With a `watch`, the reading also tells it what it reads (ReadingWatch).
//
// Not confirmed when the source's years were guessed (open_logs with
// `guess_years`) and proved wrong: the times handed to the listener were
// not all right, and the reading must be made again from the start, from
// the guess shifted by `shift` where it says, else with the years found
// from each log's end.
struct YearsFound {
  bool confirmed = true;
  std::optional<std::int64_t> shift;  // PieceClock::year_shift
};
YearsFound readlog(LogSource& source, StatCounters& counters,
                   ChangeListener* listener = nullptr,
                   ReaderCarry* carry = nullptr,
                   ReadingWatch* watch = nullptr);
// The same for the one log at `path`, with the messages of the 1996
// command line, which name no log.
void readlog(const char* path, StatCounters& counters);

}  // namespace vorlen

#endif  // VORLEN_LOG_READLOG_H_

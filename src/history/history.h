#ifndef VORLEN_HISTORY_HISTORY_H_
#define VORLEN_HISTORY_HISTORY_H_

// The history: an SQLite database of what the logs held, kept between
// runs. A run with logs records what the reader changes for the lines not
// recorded before, per local day, in one transaction; a run without logs
// replays chosen whole days into the store, as a reading of their
// recorded changes in the order they were recorded would fill it.

#include <memory>
#include <optional>
#include <string>

#include "changes/changes.h"
#include "log/recorded.h"
#include "store/store.h"
#include "time/time.h"

namespace vorlen {

// Whole local days: from `since` (inclusive) to `until` (exclusive),
// either open. With both open: every recorded day, the changes made
// before any stamped line included.
struct HistoryDays {
  std::optional<Day> since;
  std::optional<Day> until;
};

// The schema version this program writes and reads (PRAGMA user_version).
constexpr int kHistorySchema = 1;

class History {
 public:
  enum class Use {
    kRecord,  // created when missing; waits for another run recording
    kReport,  // must exist; only read
  };

  // Opens the history at `path`. Ends the run (the file unchanged) when it
  // cannot be opened, is missing for a report, is not a vorlen history or
  // is of a newer schema. For kRecord the run's transaction begins here:
  // a second run waits for the first one's to end.
  History(const std::string& path, Use use);
  // Drops whatever was not committed.
  ~History();
  History(const History&) = delete;
  History& operator=(const History&) = delete;

  // The listener that records the changes of the reading.
  ChangeListener& recorder();
  // The texts recorded, for the cut of the logs.
  RecordedTexts& texts();
  // Records what the recorder still holds and commits the run; ends the
  // run, nothing recorded, when that fails.
  void commit();

  // Fills `counters`, the name tables after the configured areas, and the
  // tool flags with the replay of `days`; `times`, when given, hears the
  // traffic of each day and hour, for the time tables. Ends the run with
  // the message of a table that overflows, as a reading would.
  void replay(const HistoryDays& days, StatCounters& counters,
              ChangeListener* times);

  // The connection and what the run made of it; public only to the
  // history's own parts in history.cc.
  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace vorlen

#endif  // VORLEN_HISTORY_HISTORY_H_

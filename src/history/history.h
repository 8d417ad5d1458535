#ifndef VORLEN_HISTORY_HISTORY_H_
#define VORLEN_HISTORY_HISTORY_H_

// The history: an SQLite database of what the logs held, kept between
// runs. A run with logs records what the reader changes for the lines not
// recorded before (known by the logs' content: log/recorded.h), per local
// day and name, in one transaction; a run without logs replays chosen
// whole days into the store, as a reading of their recorded lines in the
// order they were recorded would fill it. The database holds names,
// counts, digests and masked problem lines, never a line of a log.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "changes/changes.h"
#include "log/recorded.h"
#include "store/store.h"
#include "time/time.h"

namespace vorlen {

class ProblemLines;

// Whole local days: from `since` (inclusive) to `until` (exclusive),
// either open. With both open: every recorded day, the changes made
// before any stamped line included.
struct HistoryDays {
  std::optional<Day> since;
  std::optional<Day> until;
};

// The schema version this program writes and reads (PRAGMA user_version);
// a history of schema 1 is upgraded by the first run that records in it.
constexpr int kHistorySchema = 2;

class History {
 public:
  enum class Use {
    kRecord,  // created when missing; waits for another run recording
    kReport,  // must exist; only read
  };

  // Opens the history at `path`. Ends the run (the file unchanged) when it
  // cannot be opened, is missing for a report, is not a vorlen history or
  // is of a newer schema. For kRecord the run's transaction begins here:
  // a second run waits for the first one's to end; a missing history is
  // made whole (an empty history) before it is given its name, so that a
  // run never finds a half-made one, and a run that made it and fails
  // leaves no file.
  History(const std::string& path, Use use);
  // Drops whatever was not committed.
  ~History();
  History(const History&) = delete;
  History& operator=(const History&) = delete;

  // The listener that records the changes of the reading.
  ChangeListener& recorder();
  // The runs recorded, for the cut of the logs.
  RecordedRuns& runs();
  // The reader's state at the end of the last recording, for the reading
  // to start from and to leave its own in.
  ReaderCarry& carry();
  // Records what the recorder still holds and commits the run; ends the
  // run, nothing recorded, when that fails.
  void commit();

  // Fills `counters`, the name tables after the configured areas, and the
  // tool flags with the replay of `days`; `times`, when given, hears the
  // traffic of each day and hour, for the time tables; `problems`, when
  // given, gets the problem lines of the days. Warns on standard error
  // when the days hold no recorded day.
  void replay(const HistoryDays& days, StatCounters& counters,
              ChangeListener* times, ProblemLines* problems = nullptr);

  // The recorded counts of one counter by name, for the activity
  // sections: what a span of days needs told without reading every row.
  class DayCounts {
   public:
    virtual ~DayCounts() = default;
    // Of the span's days before its last week: the sum, the days with a
    // count above 0 and the first and last of them.
    virtual void sums(std::string_view name, std::int64_t total,
                      std::int64_t days, std::optional<Day> first,
                      std::optional<Day> last) = 0;
    // The count of a day of the span's last week, or of the undated lines
    // (nullopt).
    virtual void day(std::string_view name, std::optional<Day> day,
                     std::int64_t count) = 0;
    // The first and last day with a count above 0 before the span; the
    // last is nullopt for a name with a day above 0 in the span (it is
    // later).
    virtual void before(std::string_view name, std::optional<Day> first,
                        std::optional<Day> last) = 0;
  };
  struct ActivitySpan {
    Day first;
    Day week;  // the first day of the span's last week, in the span
    Day last;
    bool undated = false;  // the undated lines are in the span
  };
  // One counter and where its counts go; a counter summed `whole` gets
  // the sums of the whole span, its undated lines apart, and neither the
  // days of the last week nor those before the span.
  struct CounterDays {
    Counter counter;
    DayCounts* counts;
    bool whole = false;
  };
  void each_day_count(const CounterDays& counter, const ActivitySpan& span);
  // The first and last recorded day with a stamped line among `days`, and
  // the first of all: nullopt when `days` hold none.
  struct StampedDays {
    Day first;
    Day last;
    Day first_recorded;
  };
  std::optional<StampedDays> stamped_days(const HistoryDays& days);

  // The connection and what the run made of it; public only to the
  // history's own parts.
  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace vorlen

#endif  // VORLEN_HISTORY_HISTORY_H_

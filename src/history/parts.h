#ifndef VORLEN_HISTORY_PARTS_H_
#define VORLEN_HISTORY_PARTS_H_

// Inside the history: its parts as history.cc calls them. The recorder
// (recorder.cc) sums a run's changes per day and name and writes them, and
// keeps the runs of the logs by digest; the replay (replay.cc) reads chosen
// days back into the store.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "history/history.h"
#include "history/sql.h"
#include "log/recorded.h"

namespace vorlen::history_parts {

ChangeListener& recorder_of(History::Impl& history);
RecordedRuns& runs_of(History::Impl& history);
// Writes what the recorder holds; the next sequence number.
std::int64_t flush_recorder(History::Impl& history);

// The rows a name and day of the store's tables.
//
// The rows are gathered and written some thousands at a time in the order
// of the tables' keys (name, day): a day's names lie all over a table
// keyed by name, and written one by one in the order the log met them
// each would touch a page of its own. Recording a 64 MiB log of the
// benchmark's generator took 2.1 s so; sorted, in batches of 64k plain
// rows, 0.6 s.
class DayRows {
 public:
  explicit DayRows(History::Impl& history);
  // Adds `amounts` (the counters of `table` in their column order) to the
  // row of the name of key `name` and `day`, whose first change has the
  // sequence number `seq` (the row keeps the smallest). It is written by
  // write(), or when enough rows are gathered.
  void add(Table table, std::int64_t name, const std::string& day,
           const std::int64_t* amounts, std::int64_t seq);
  // Writes the rows gathered into the transaction, and adds them to the
  // rows of their months.
  void write();

 private:
  // A row as gathered: plain bytes, so that sorting moves no string.
  struct Row {
    int table;
    char day[12];  // ISO, or empty for the undated lines
    std::int64_t name;
    std::int64_t seq;
    std::int64_t amounts[kMostCountersOfTable];
  };
  // About 5 MiB of rows.
  static constexpr std::size_t kGathered = 64 * 1024;

  // The first day with a count above 0 of a name, and whether this run
  // moved it.
  struct First {
    std::string day;
    bool moved = false;
  };
  static constexpr std::size_t kFirsts = std::size(history_sql::kFirstDayCounters);

  History::Impl& history_;
  history_sql::Statement day_upsert_[kTableCount];
  history_sql::Statement month_upsert_[kTableCount];
  history_sql::Statement first_upsert_;
  std::vector<Row> rows_;
  bool months_inexact_ = false;
  // Of each of kFirstDayCounters, by the name's key.
  std::unordered_map<std::int64_t, First> firsts_[kFirsts];
};

// The key of `name` in the names table of `table`, entered when new.
std::int64_t name_key(History::Impl& history, Table table,
                      std::string_view name);

void replay(History::Impl& history, const HistoryDays& days,
            StatCounters& counters, ChangeListener* times,
            ProblemLines* problems);

void each_day_count(History::Impl& history, const History::CounterDays& counter,
                    const History::ActivitySpan& span);
std::optional<History::StampedDays> stamped_days(History::Impl& history,
                                                 const HistoryDays& days);

}  // namespace vorlen::history_parts

#endif  // VORLEN_HISTORY_PARTS_H_

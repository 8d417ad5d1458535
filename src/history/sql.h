#ifndef VORLEN_HISTORY_SQL_H_
#define VORLEN_HISTORY_SQL_H_

// Inside the history (src/history): the SQLite connection of a run and its
// prepared statements, the schema, and the names the schema gives the
// store's tables. For the history's recorder, replay and tests only.

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "store/layout.h"

namespace vorlen::history_sql {

// A table of the store as the history keeps it: a row a name and day in
// `days`, the sums of a name's days of each month in `months`, the name a
// key of `names` (whose text column is `name`).
struct TableInHistory {
  const char* days;    // "area_days", ...
  const char* months;  // "area_months", ...
  const char* names;  // "areas", "file_areas" or "nodes"
  const char* name;   // "tag" or "address"
  const char* key;    // the days table's column of the name's key
};
const TableInHistory& in_history(Table table);
// The key of a names' table of days ("area, day") or of months ("month,
// area").
std::string period_key(const TableInHistory& h, bool months);

// The counters whose first day with a count above 0 the history keeps for
// each name (the table first_days), for the activity's first days: an
// area's first tossed message, a node's first packet and first mail.
inline constexpr Counter kFirstDayCounters[] = {
    Counter::kAreeToss, Counter::kNodeMsgs, Counter::kNodeBytes};
constexpr bool keeps_first_day(Counter counter) {
  for (const Counter kept : kFirstDayCounters) {
    if (kept == counter) return true;
  }
  return false;
}
// The counter's key in first_days: its table of days and column, as
// "area_days.tossed".
std::string first_day_key(Counter counter);

// The schema, version kSchema, made in one go; the man page (FILES)
// describes it.
constexpr int kSchema = 2;
std::string schema_sql();
// The table of the texts' marks, made where a history of this schema
// made before it lacks it.
const char* text_marks_sql();

// The columns of the hours table, in the order of the time columns.
const char* hour_column(int time_column);

// The text of a day as the history keeps it: "YYYY-MM-DD", or "" for the
// lines before any stamped line of their reading.
std::string day_text(bool dated, std::int64_t day_number);
// The month of a day's text ("YYYY-MM"): the first seven characters of a
// day of the years 0 to 9999, whose texts sort as their days do; "" for
// any other day (no month row is kept for it).
std::string_view month_of(std::string_view day);

// The message of a failed SQLite call: "<what>: <reason>\n".
std::string failure_text(sqlite3* db, const std::string& what);

// A prepared statement, reset after each use. A failure ends the run with
// the message of `failure`.
class Statement {
 public:
  Statement() = default;
  Statement(sqlite3* db, const std::string& sql, const std::string& failure) {
    prepare(db, sql, failure);
  }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement() { sqlite3_finalize(stmt_); }

  void prepare(sqlite3* db, const std::string& sql, const std::string& failure);
  Statement& bind(int i, std::int64_t value);
  Statement& bind(int i, std::string_view text);
  Statement& bind_blob(int i, const void* data, std::size_t size);
  // The next row: true while there is one. The statement is reset when the
  // rows end.
  bool step();
  // Runs a statement that returns no rows.
  void run() {
    while (step()) {
    }
  }
  void reset() { sqlite3_reset(stmt_); }
  std::int64_t integer(int column) const {
    return sqlite3_column_int64(stmt_, column);
  }
  bool is_null(int column) const {
    return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
  }
  std::string_view bytes(int column) const;

 private:
  void check(int rc) {
    if (rc != SQLITE_OK) fail();
  }
  [[noreturn]] void fail();

  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
  const std::string* failure_ = nullptr;
};

}  // namespace vorlen::history_sql

#endif  // VORLEN_HISTORY_SQL_H_

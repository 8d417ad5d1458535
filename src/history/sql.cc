// The history's schema and its SQLite statements.

#include "history/sql.h"

#include <cstdio>

#include "base/fatal.h"
#include "history/faults.h"
#include "time/time.h"

namespace vorlen::history_sql {

namespace {

// In the order of the store's tables (store/layout.h).
constexpr TableInHistory kInHistory[kTableCount] = {
    {"area_days", "area_months", "areas", "tag", "area"},
    {"dupe_days", "dupe_months", "areas", "tag", "area"},
    {"node_days", "node_months", "nodes", "address", "node"},
    {"tick_area_days", "tick_area_months", "file_areas", "tag", "area"},
    {"tick_node_days", "tick_node_months", "nodes", "address", "node"},
    {"nef_area_days", "nef_area_months", "file_areas", "tag", "area"},
    {"nef_node_days", "nef_node_months", "nodes", "address", "node"},
};

// "vorl": PRAGMA application_id of a vorlen history, so that another
// SQLite database is never taken for one.
constexpr char kSchemaStart[] = R"sql(
CREATE TABLE state(
  id INTEGER PRIMARY KEY CHECK (id = 1),
  next_seq INTEGER NOT NULL,
  has_origin INTEGER NOT NULL DEFAULT 0,
  origin_node TEXT NOT NULL DEFAULT '',
  sqprv_area TEXT NOT NULL DEFAULT '',
  tick_area TEXT NOT NULL DEFAULT '',
  nef_size INTEGER NOT NULL DEFAULT 0,
  months_exact INTEGER NOT NULL DEFAULT 1);
INSERT INTO state(id, next_seq) VALUES (1, 1);
CREATE TABLE runs(
  id INTEGER PRIMARY KEY,
  first_line INTEGER NOT NULL,
  head INTEGER NOT NULL,
  keyed INTEGER NOT NULL,
  lines INTEGER NOT NULL,
  last_line INTEGER NOT NULL,
  tail BLOB NOT NULL);
CREATE INDEX runs_by_first_line ON runs(first_line);
CREATE INDEX runs_by_last_line ON runs(last_line);
CREATE INDEX runs_keyed_heads ON runs(first_line) WHERE head AND keyed;
CREATE TABLE gzip_files(
  size INTEGER NOT NULL,
  trailer BLOB NOT NULL,
  PRIMARY KEY (size, trailer)) WITHOUT ROWID;
CREATE TABLE days(
  day TEXT PRIMARY KEY,
  stamped INTEGER NOT NULL DEFAULT 0,
  sqprv INTEGER NOT NULL DEFAULT 0,
  tick INTEGER NOT NULL DEFAULT 0,
  nef INTEGER NOT NULL DEFAULT 0,
  first_start TEXT,
  first_start_seq INTEGER,
  last_end TEXT,
  last_end_seq INTEGER) WITHOUT ROWID;
CREATE TABLE first_days(
  counter TEXT NOT NULL,
  name INTEGER NOT NULL,
  day TEXT NOT NULL,
  PRIMARY KEY (counter, name)) WITHOUT ROWID;
CREATE TABLE areas(id INTEGER PRIMARY KEY, tag TEXT NOT NULL UNIQUE);
CREATE TABLE file_areas(id INTEGER PRIMARY KEY, tag TEXT NOT NULL UNIQUE);
CREATE TABLE nodes(id INTEGER PRIMARY KEY, address TEXT NOT NULL UNIQUE);
CREATE TABLE problems(
  day TEXT NOT NULL,
  tool TEXT NOT NULL,
  message TEXT NOT NULL,
  lines INTEGER NOT NULL,
  first_seen TEXT NOT NULL,
  last_seen TEXT NOT NULL,
  seq INTEGER NOT NULL,
  PRIMARY KEY (day, tool, message)) WITHOUT ROWID;
CREATE TABLE insecure_packets(
  day TEXT NOT NULL,
  node TEXT NOT NULL,
  packets INTEGER NOT NULL,
  seq INTEGER NOT NULL,
  PRIMARY KEY (day, node)) WITHOUT ROWID;
)sql";

}  // namespace

const TableInHistory& in_history(Table table) {
  // The enum's value is the index, unchecked: Table::kNodi, the third value, gives row 2,
  // node_days. A table added to the store without a row here would yield null names.
  return kInHistory[static_cast<int>(table)];
}

const char* hour_column(int time_column) {
  // The hours table's columns bear the same names as the counters' columns in the tables of days,
  // since both come from the layout.
  return layout_of(counter_of(static_cast<TimeColumn>(time_column))).history;
}

const char* text_marks_sql() {
  // IF NOT EXISTS lets the same text serve a new history, through schema_sql(), and one that may
  // already hold the table.
  return "CREATE TABLE IF NOT EXISTS text_marks(\n"
         "  first_line INTEGER PRIMARY KEY,\n"
         "  recorded INTEGER NOT NULL,\n"
         "  last_line INTEGER NOT NULL,\n"
         "  tail BLOB NOT NULL,\n"
         "  run INTEGER NOT NULL,\n"
         "  run_lines INTEGER NOT NULL);\n";
}

std::string schema_sql() {
  std::string sql = kSchemaStart;
  sql += text_marks_sql();
  for (const TableLayout& t : kTables) {
    const TableInHistory& h = in_history(t.table);
    Counter counters[kMostCountersOfTable];
    const int n = counters_of(t.table, counters);
    std::string columns;
    // Each column ends in a comma because the seq column follows in both tables.
    for (int i = 0; i < n; ++i) {
      columns += "  ";
      columns += layout_of(counters[i]).history;
      columns += " INTEGER NOT NULL DEFAULT 0,\n";
    }
    // The days keyed by name and day, and by nothing else: a name's days
    // lie together, and a few days are read name by name; an index of
    // days made a third of the file and of a recording's time. The months
    // keyed by month and name: a period's whole months lie together.
    for (const bool months : {false, true}) {
      sql += "CREATE TABLE ";
      sql += months ? h.months : h.days;
      sql += "(\n  ";
      // The reference names no column, so it means the primary key of the names' table, its id.
      sql += h.key;
      sql += " INTEGER NOT NULL REFERENCES ";
      sql += h.names;
      sql += months ? ",\n  month" : ",\n  day";
      sql += " TEXT NOT NULL,\n";
      sql += columns;
      sql += "  seq INTEGER NOT NULL,\n  PRIMARY KEY (";
      sql += period_key(h, months);
      sql += ")) WITHOUT ROWID;\n";
    }
  }
  // A row holds a day's hour over all names together, so there is no name in the key.
  sql += "CREATE TABLE hours(\n  day TEXT NOT NULL,\n  hour INTEGER NOT NULL,\n";
  for (int k = 0; k < kTimeColumnCount; ++k) {
    sql += "  ";
    sql += hour_column(k);
    sql += " INTEGER NOT NULL DEFAULT 0,\n";
  }
  sql += "  PRIMARY KEY (day, hour)) WITHOUT ROWID;\n";
  sql += "PRAGMA application_id = 1987015276;\n";
  sql += "PRAGMA user_version = " + std::to_string(kSchema) + ";\n";
  return sql;
}

std::string day_text(bool dated, std::int64_t day_number) {
  // The day number is ignored when undated. The empty text sorts before every dated one.
  return dated ? Day(day_number).iso() : std::string();
}

std::string period_key(const TableInHistory& h, bool months) {
  // For node_days this gives "node, day", for node_months "month, node". The order of the columns
  // is the order the rows are stored in.
  return months ? std::string("month, ") + h.key : std::string(h.key) + ", day";
}

std::string first_day_key(Counter counter) {
  // The key is made of the schema's names, not of the enum's value: reordering Counter leaves the
  // stored keys valid, renaming a table or column does not.
  return std::string(in_history(table_of(counter)).days) + "." +
         layout_of(counter).history;
}

std::string_view month_of(std::string_view day) {
  // The size is tested first, so that the empty text of undated lines is never indexed. The test
  // for a digit turns away a text such as "-123-05-06", which has the right length and dashes.
  const bool plain = day.size() == 10 && day[4] == '-' && day[7] == '-' &&
                     day[0] >= '0' && day[0] <= '9';
  // The view points into the caller's text and must not outlive it: "2024-11-22" gives its first
  // seven characters, "2024-11".
  return plain ? day.substr(0, 7) : std::string_view();
}

std::string failure_text(sqlite3* db, const std::string& what) {
  // The low byte is the primary code: an extended one such as SQLITE_IOERR_READ, 266, becomes 10,
  // SQLITE_IOERR. SQLite keeps only the latest call's error, so no other call on the connection
  // may come between the failure and this.
  const int rc = sqlite3_errcode(db) & 0xff;
  std::string reason;
  if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
    char text[96];
    std::snprintf(text, sizeof text, "in use by another run for more than %d s",
                  history_faults::busy_timeout_ms / 1000);
    reason = text;
  } else if (const int err = sqlite3_system_errno(db);
             err != 0 && (rc == SQLITE_CANTOPEN || rc == SQLITE_IOERR ||
                           rc == SQLITE_READONLY)) {
    // The system's own words, such as "Permission denied".
    return with_errno(what, err);
  } else {
    // Other failures have no system error that explains them. SQLite owns this message and may
    // overwrite it, hence the copy.
    reason = sqlite3_errmsg(db);
  }
  return what + ": " + reason + "\n";
}

void Statement::prepare(sqlite3* db, const std::string& sql,
                        const std::string& failure) {
  // Only the address is kept: the caller's string must live as long as the statement, so a
  // temporary will not do.
  failure_ = &failure;
  db_ = db;
  // Finalizing null does nothing, so this serves a first prepare as well as a later one.
  sqlite3_finalize(stmt_);
  stmt_ = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt_, nullptr) != SQLITE_OK) {
    fail();
  }
}

Statement& Statement::bind(int i, std::int64_t value) {
  // Parameters count from 1, columns from 0. SQLite refuses to bind while a statement is between
  // rows, so a caller that stops before step() returns false must call reset() first.
  check(sqlite3_bind_int64(stmt_, i, value));
  return *this;
}

Statement& Statement::bind(int i, std::string_view text) {
  // A null pointer would bind NULL, which the NOT NULL columns refuse, so an empty view is bound
  // as "". SQLITE_TRANSIENT makes SQLite copy the bytes before the call returns.
  check(sqlite3_bind_text(stmt_, i, text.data() ? text.data() : "",
                          static_cast<int>(text.size()), SQLITE_TRANSIENT));
  return *this;
}

Statement& Statement::bind_blob(int i, const void* data, std::size_t size) {
  // An empty blob needs a pointer that is not null too, or it would be stored as NULL.
  check(sqlite3_bind_blob(stmt_, i, size ? data : "", static_cast<int>(size),
                          SQLITE_TRANSIENT));
  return *this;
}

bool Statement::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc != SQLITE_DONE) {
    // The reset reports the failed step's error again, so fail() still finds it on the connection.
    sqlite3_reset(stmt_);
    fail();
  }
  // Ready for new values and another run; the values bound before stay until they are replaced.
  reset();
  return false;
}

std::string_view Statement::bytes(int column) const {
  // The blob is asked for before its size, since a conversion may change the size. The view lasts
  // only until the next step or reset. NULL and an empty value both come back empty; is_null()
  // tells them apart.
  const void* data = sqlite3_column_blob(stmt_, column);
  const int size = sqlite3_column_bytes(stmt_, column);
  if (data == nullptr || size <= 0) return {};
  return std::string_view(static_cast<const char*>(data),
                          static_cast<std::size_t>(size));
}

// Ends the run, so callers of bind() and step() have no error to test for.
void Statement::fail() { fatal(failure_text(db_, *failure_)); }

}  // namespace vorlen::history_sql

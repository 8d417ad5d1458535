#include "history/history.h"

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

#include <sys/stat.h>

#include "history/faults.h"
#include "base/fatal.h"

namespace vorlen {

namespace history_faults {
void (*at_point)(const char* point) = nullptr;
int busy_timeout_ms = 30000;
}  // namespace history_faults

namespace {

// "vorl": PRAGMA application_id of a vorlen history, so that another
// SQLite database is never taken for one.
constexpr int kApplicationId = 0x766f726c;

// The schema, version kHistorySchema. The man page (FILES) describes it.
// The view's count columns and the hours' columns come from the store's
// layout (schema_sql below).
constexpr char kSchemaTexts[] = R"sql(
CREATE TABLE texts(
  id INTEGER PRIMARY KEY,
  head BLOB NOT NULL,
  recorded INTEGER NOT NULL,
  gzip_size INTEGER,
  gzip_trailer BLOB);
CREATE INDEX texts_by_start ON texts(substr(head, 1, 64));
CREATE INDEX texts_short ON texts(recorded) WHERE recorded < 64;
CREATE INDEX texts_by_gzip ON texts(gzip_size, gzip_trailer)
  WHERE gzip_size IS NOT NULL;
CREATE TABLE names(
  id INTEGER PRIMARY KEY,
  tab TEXT NOT NULL,
  name TEXT NOT NULL,
  UNIQUE (tab, name));
CREATE TABLE counts(
  day INTEGER NOT NULL,
  tab TEXT NOT NULL,
  rows TEXT NOT NULL);
CREATE INDEX counts_by_day ON counts(day);
CREATE VIEW name_counts AS SELECT
  c.day AS day, c.tab AS tab, n.name AS name,
  json_extract(r.value, '$[1]') AS seq)sql";
constexpr char kSchemaDays[] = R"sql(
FROM counts c, json_each(c.rows) r
  JOIN names n ON n.id = json_extract(r.value, '$[0]');
CREATE TABLE days(
  day INTEGER PRIMARY KEY,
  stamped INTEGER NOT NULL DEFAULT 0,
  sqprv INTEGER NOT NULL DEFAULT 0,
  tick INTEGER NOT NULL DEFAULT 0,
  nef INTEGER NOT NULL DEFAULT 0,
  firstdate TEXT,
  firstdate_seq INTEGER,
  lastdate TEXT,
  lastdate_seq INTEGER);
CREATE TABLE hours(
  day INTEGER NOT NULL,
  hour INTEGER NOT NULL,)sql";
constexpr char kSchemaEnd[] = R"sql(
  PRIMARY KEY (day, hour)) WITHOUT ROWID;
CREATE TABLE sequence(next INTEGER NOT NULL);
INSERT INTO sequence VALUES (1);
PRAGMA application_id = 1987015276;
PRAGMA user_version = 1;
)sql";

// The name of the hours' column `k` (the time columns of the layout).
const char* hour_column(int k) {
  return layout_of(counter_of(static_cast<TimeColumn>(k))).json;
}

// Adds the counts of an hour (?1 the day, ?2 the hour, then one parameter
// a time column) to what the hours table holds, saturating.
std::string hour_upsert_sql() {
  std::string columns, values, sums;
  for (int k = 0; k < kTimeColumnCount; ++k) {
    const std::string c = hour_column(k);
    columns += ", " + c;
    values += ", ?" + std::to_string(3 + k);
    sums += (k == 0 ? "" : ", ") + c + " = vorlen_add(" + c + ", excluded." +
            c + ")";
  }
  return "INSERT INTO hours(day, hour" + columns + ") VALUES (?1, ?2" +
         values + ") ON CONFLICT(day, hour) DO UPDATE SET " + sums;
}

// The whole schema: a count column of the view for each counter, an
// hours column for each time column.
std::string schema_sql() {
  std::string sql = kSchemaTexts;
  for (const CounterLayout& c : kCounters) {
    sql += ",\n  CASE c.tab WHEN '";
    sql += layout_of(c.table).name;
    sql += "'\n    THEN coalesce(json_extract(r.value, '$[";
    sql += std::to_string(2 + c.column);
    sql += "]'), 0) END AS ";
    sql += c.history;
  }
  sql += kSchemaDays;
  for (int k = 0; k < kTimeColumnCount; ++k) {
    sql += "\n  ";
    sql += hour_column(k);
    sql += " INTEGER NOT NULL DEFAULT 0,";
  }
  sql += kSchemaEnd;
  return sql;
}

static_assert(kApplicationId == 1987015276, "the schema's application_id");
static_assert(kHistorySchema == 1, "the schema's user_version");

// The counters of each table, in their column order (store/layout.h).
struct TableCounters {
  int count = 0;
  Counter counter[kMostCountersOfTable] = {};
};
constexpr TableCounters counters_of(Table table) {
  TableCounters of;
  of.count = counters_of(table, of.counter);
  return of;
}

void append_number(std::string& text, std::int64_t value) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  text.append(digits, end);
}

// Reads the rows of counts: "[[name,seq,count...],...]". False when the
// text is not of that form.
template <class Entry>
bool read_rows(std::string_view text, Entry entry) {
  std::size_t at = 0;
  const auto number = [&](std::int64_t& value) {
    const auto result =
        std::from_chars(text.data() + at, text.data() + text.size(), value);
    if (result.ec != std::errc()) return false;
    at = static_cast<std::size_t>(result.ptr - text.data());
    return true;
  };
  const auto take = [&](char c) {
    if (at >= text.size() || text[at] != c) return false;
    ++at;
    return true;
  };
  if (!take('[')) return false;
  if (take(']')) return at == text.size();
  do {
    std::int64_t values[2 + kMostCountersOfTable] = {};
    int n = 0;
    if (!take('[')) return false;
    do {
      if (n == 2 + kMostCountersOfTable || !number(values[n++])) return false;
    } while (take(','));
    if (!take(']') || n < 2) return false;
    entry(values, n);
  } while (take(','));
  return take(']') && at == text.size();
}

// A day as the history keeps it, YYYYMMDD; 0 for the changes made before
// any stamped piece.
std::int64_t day_key(const Day& day) {
  const Day::Civil c = day.civil();
  return c.year * 10000 + c.month * 100 + c.mday;
}
std::int64_t day_key(const PieceTime& t) { return t.dated ? day_key(t.day) : 0; }

PieceTime time_of(std::int64_t key, int hour) {
  PieceTime t;
  if (key == 0) return t;
  t.dated = true;
  t.day = Day::of(key / 10000, static_cast<int>(key / 100 % 100),
                  static_cast<int>(key % 100));
  t.hour = hour;
  return t;
}

// Saturating addition for SQL, vorlen_add(a, b): the counts stay at the
// 64-bit limit as in the store, where SQLite's own + would turn to a float.
void sql_add(sqlite3_context* context, int, sqlite3_value** values) {
  std::int64_t sum = sqlite3_value_int64(values[0]);
  add_count(sum, sqlite3_value_int64(values[1]));
  sqlite3_result_int64(context, sum);
}

// A prepared statement, reset after each use.
class Statement {
 public:
  Statement() = default;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement() { sqlite3_finalize(stmt_); }

  void prepare(sqlite3* db, const char* sql, const std::string& failure) {
    failure_ = &failure;
    db_ = db;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) fail();
  }
  Statement& bind(int i, std::int64_t value) {
    check(sqlite3_bind_int64(stmt_, i, value));
    return *this;
  }
  Statement& bind(int i, std::string_view text) {
    check(sqlite3_bind_text(stmt_, i, text.data(),
                            static_cast<int>(text.size()), SQLITE_TRANSIENT));
    return *this;
  }
  Statement& bind_blob(int i, const void* data, std::size_t size) {
    check(sqlite3_bind_blob(stmt_, i, size ? data : "", static_cast<int>(size),
                            SQLITE_TRANSIENT));
    return *this;
  }
  Statement& bind_null(int i) {
    check(sqlite3_bind_null(stmt_, i));
    return *this;
  }
  // The next row: true while there is one. The statement is reset when
  // the rows end.
  bool step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc != SQLITE_DONE) {
      sqlite3_reset(stmt_);
      fail();
    }
    reset();
    return false;
  }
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
  std::string_view bytes(int column) const {
    const void* data = sqlite3_column_blob(stmt_, column);
    const int size = sqlite3_column_bytes(stmt_, column);
    if (data == nullptr || size <= 0) return {};
    return std::string_view(static_cast<const char*>(data),
                            static_cast<std::size_t>(size));
  }

 private:
  void check(int rc) {
    if (rc != SQLITE_OK) fail();
  }
  [[noreturn]] void fail();

  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
  const std::string* failure_ = nullptr;
};

// The message of a failed SQLite call: "<what>: <reason>\n". A history
// held by another run past the wait says so.
std::string sqlite_failure(sqlite3* db, const std::string& what) {
  const int rc = sqlite3_errcode(db);
  std::string reason;
  if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
    char text[96];
    std::snprintf(text, sizeof text, "in use by another run for more than %d s",
                  history_faults::busy_timeout_ms / 1000);
    reason = text;
  } else {
    reason = sqlite3_errmsg(db);
  }
  return what + ": " + reason + "\n";
}

void Statement::fail() { fatal(sqlite_failure(db_, *failure_)); }

class Recorder;
class Texts;

}  // namespace

struct History::Impl {
  std::string path;
  Use use;
  sqlite3* db = nullptr;
  bool in_transaction = false;
  // The beginning of every message about the history.
  std::string failure;

  std::unique_ptr<Recorder> recorder;
  std::unique_ptr<Texts> texts;

  Impl(const std::string& history_path, Use how);
  ~Impl();
  // Opens the database, checks it and begins the transaction.
  void open();

  [[noreturn]] void fail() { fatal(sqlite_failure(db, failure)); }
  // Runs SQL text with no parameters.
  void exec(const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) fail();
  }
  std::int64_t query_integer(const char* sql) {
    Statement statement;
    statement.prepare(db, sql, failure);
    std::int64_t value = 0;
    if (statement.step()) {
      value = statement.integer(0);
      statement.reset();
    }
    return value;
  }
  // Whether the file holds no schema at all (a history created by a run
  // that never committed, or an empty file): it becomes one when recorded
  // in. Ends the run for a database that is not ours or is newer.
  bool check_schema();
};

namespace {

// Records the changes of the reading, summed per local day in memory and
// written into the run's transaction whenever the day changes: memory
// holds one day's names, whatever the length of the logs.
class Recorder final : public ChangeListener {
 public:
  explicit Recorder(History::Impl& history) : h_(history) {
    const std::string& f = h_.failure;
    name_insert_.prepare(
        h_.db, "INSERT OR IGNORE INTO names(tab, name) VALUES (?1, ?2)", f);
    name_select_.prepare(
        h_.db, "SELECT id FROM names WHERE tab = ?1 AND name = ?2", f);
    for (int t = 0; t < kTableCount; ++t) {
      const auto capacity = static_cast<std::size_t>(kTables[t].capacity);
      name_ids_[t].assign(capacity, 0);
      cells_[t].assign(capacity, Cell{});
    }
    count_insert_.prepare(
        h_.db, "INSERT INTO counts(day, tab, rows) VALUES (?1, ?2, ?3)", f);
    day_upsert_.prepare(
        h_.db,
        "INSERT INTO days(day, stamped, sqprv, tick, nef) "
        "VALUES (?1, ?2, ?3, ?4, ?5) ON CONFLICT(day) DO UPDATE SET "
        "stamped = max(stamped, excluded.stamped), "
        "sqprv = max(sqprv, excluded.sqprv), tick = max(tick, excluded.tick), "
        "nef = max(nef, excluded.nef)",
        f);
    first_update_.prepare(h_.db,
                          "UPDATE days SET firstdate = ?2, firstdate_seq = ?3 "
                          "WHERE day = ?1 AND firstdate_seq IS NULL",
                          f);
    last_update_.prepare(
        h_.db,
        "UPDATE days SET lastdate = ?2, lastdate_seq = ?3 WHERE day = ?1", f);
    hour_upsert_.prepare(h_.db, hour_upsert_sql().c_str(), f);
    next_seq_ = h_.query_integer("SELECT next FROM sequence");
  }

  void time(const PieceTime& t) override {
    const std::int64_t key = day_key(t);
    if (key != day_) {
      flush();
      day_ = key;
    }
    hour_ = t.dated ? t.hour : 0;
    if (t.dated) stamped_ = true;
  }

  void count(Counter counter, int slot, std::int64_t amount) override {
    const int c = static_cast<int>(counter);
    const int table = static_cast<int>(table_of(counter));
    // The option form's tables grow past their capacity.
    const auto n = static_cast<std::size_t>(slot);
    if (n >= cells_[table].size()) {
      cells_[table].resize(n + 1, Cell{});
      name_ids_[table].resize(n + 1, 0);
    }
    Cell& cell = cells_[table][n];
    if (!cell.touched) {
      cell.touched = true;
      order_.emplace_back(table, slot);
    }
    add_count(cell.amount[kCounters[c].column], amount);
    const int column = static_cast<int>(kCounters[c].time);
    if (column >= 0) {
      add_count(hours_[hour_][column], amount);
      hour_touched_[hour_] = true;
    }
  }

  void date(DateKind kind, std::string_view text) override {
    if (kind == DateKind::kFirst) {
      if (!has_first_) first_.assign(text);
      has_first_ = true;
    } else {
      last_.assign(text);
      has_last_ = true;
    }
  }

  void flag(Flag f) override { flags_[static_cast<int>(f)] = true; }

  // The changes are recorded by day.
  bool needs_times() const override { return true; }

  // Writes what the current day holds into the transaction.
  void flush() {
    const bool any_flag = flags_[0] || flags_[1] || flags_[2];
    if (order_.empty() && !any_flag && !has_first_ && !has_last_ && !stamped_) {
      return;
    }
    day_upsert_.bind(1, day_)
        .bind(2, stamped_ ? 1 : 0)
        .bind(3, flags_[0] ? 1 : 0)
        .bind(4, flags_[1] ? 1 : 0)
        .bind(5, flags_[2] ? 1 : 0)
        .run();
    if (has_first_) {
      first_update_.bind(1, day_).bind(2, first_).bind(3, next_seq_++).run();
    }
    // A row a table: its names in the order of their first appearance,
    // each with its seq and its counts (those at the end that are 0 left
    // out). One row a table and day keeps the writing far below the cost
    // of the reading, where a row a name and day took 5 times the reading
    // of the log.
    for (std::string& text : rows_) text.clear();
    for (const auto& [table, slot] : order_) {
      Cell& cell = cells_[table][static_cast<std::size_t>(slot)];
      std::string& text = rows_[table];
      text += text.empty() ? "[[" : ",[";
      append_number(text, name_id(table, slot));
      text += ',';
      append_number(text, next_seq_++);
      int used = counters_of(static_cast<Table>(table)).count;
      while (used > 0 && cell.amount[used - 1] == 0) --used;
      for (int i = 0; i < used; ++i) {
        text += ',';
        append_number(text, cell.amount[i]);
      }
      text += ']';
      cell = Cell{};
    }
    for (int t = 0; t < kTableCount; ++t) {
      if (rows_[t].empty()) continue;
      rows_[t] += ']';
      count_insert_.bind(1, day_)
          .bind(2, kTables[t].name)
          .bind(3, rows_[t])
          .run();
    }
    if (has_last_) {
      last_update_.bind(1, day_).bind(2, last_).bind(3, next_seq_++).run();
    }
    for (int hour = 0; hour < 24; ++hour) {
      if (!hour_touched_[hour]) continue;
      hour_upsert_.bind(1, day_).bind(2, hour);
      for (int i = 0; i < kTimeColumnCount; ++i) {
        hour_upsert_.bind(3 + i, hours_[hour][i]);
      }
      hour_upsert_.run();
      for (std::int64_t& v : hours_[hour]) v = 0;
      hour_touched_[hour] = false;
    }
    order_.clear();
    flags_[0] = flags_[1] = flags_[2] = false;
    has_first_ = has_last_ = stamped_ = false;
    if (history_faults::at_point != nullptr) history_faults::at_point("day");
  }

  std::int64_t next_seq() const { return next_seq_; }

 private:
  struct Cell {
    std::int64_t amount[kMostCountersOfTable] = {};
    bool touched = false;
  };

  // The key of the name at `slot` of `table` in the names table, entered
  // on first need; kept for the run, as slots never change.
  std::int64_t name_id(int table, int slot) {
    std::int64_t& id = name_ids_[table][static_cast<std::size_t>(slot)];
    if (id != 0) return id;
    const std::string_view tab = kTables[table].name;
    const std::string_view name = name_in(static_cast<Table>(table), slot);
    name_insert_.bind(1, tab).bind(2, name).run();
    name_select_.bind(1, tab).bind(2, name);
    if (name_select_.step()) {
      id = name_select_.integer(0);
      name_select_.reset();
    }
    return id;
  }

  History::Impl& h_;
  Statement name_insert_, name_select_, day_upsert_, first_update_,
      last_update_, hour_upsert_;
  Statement count_insert_;
  std::string rows_[kTableCount];
  std::vector<std::int64_t> name_ids_[kTableCount];

  // The current day (day_key), 0 before any stamp of the run.
  std::int64_t day_ = 0;
  int hour_ = 0;
  bool stamped_ = false;
  // Its counts by table and slot, and the names touched in the order of
  // their first change.
  std::vector<Cell> cells_[kTableCount];
  std::vector<std::pair<int, int>> order_;
  std::int64_t hours_[24][kTimeColumnCount] = {};
  bool hour_touched_[24] = {};
  bool flags_[3] = {};
  std::string first_, last_;
  bool has_first_ = false, has_last_ = false;
  std::int64_t next_seq_ = 1;
};

}  // namespace

namespace {

// The texts recorded, looked up by their first bytes. Every change is made
// in the run's transaction at once, so the run's later lookups see it.
class Texts final : public RecordedTexts {
 public:
  explicit Texts(History::Impl& history) : h_(history) {
    const std::string& f = h_.failure;
    by_start_.prepare(h_.db,
                      "SELECT id, head, recorded FROM texts "
                      "WHERE substr(head, 1, 64) = ?1",
                      f);
    short_.prepare(
        h_.db, "SELECT id, head, recorded FROM texts WHERE recorded < 64", f);
    by_gzip_.prepare(h_.db,
                     "SELECT 1 FROM texts WHERE gzip_size = ?1 AND "
                     "gzip_trailer = ?2",
                     f);
    insert_.prepare(
        h_.db,
        "INSERT INTO texts(head, recorded, gzip_size, gzip_trailer) "
        "VALUES (?1, ?2, ?3, ?4)",
        f);
    update_.prepare(h_.db,
                    "UPDATE texts SET head = ?2, recorded = ?3 "
                    "WHERE id = ?1 AND recorded < ?3",
                    f);
    mark_.prepare(h_.db,
                  "UPDATE texts SET gzip_size = ?2, gzip_trailer = ?3 "
                  "WHERE id = ?1",
                  f);
  }

  std::optional<Text> continued(std::string_view head) override {
    std::optional<Text> best;
    const auto consider = [&](Statement& query) {
      while (query.step()) {
        const std::string_view kept = query.bytes(1);
        if (kept.size() > head.size() || head.substr(0, kept.size()) != kept) {
          continue;
        }
        const auto recorded = static_cast<std::uint64_t>(query.integer(2));
        if (!best || recorded > best->recorded) {
          best = Text{query.integer(0), recorded};
        }
      }
    };
    if (head.size() >= 64) {
      by_start_.bind_blob(1, head.data(), 64);
      consider(by_start_);
    }
    consider(short_);
    return best;
  }

  bool gzip_recorded(const GzipMark& mark) override {
    by_gzip_.bind(1, static_cast<std::int64_t>(mark.size))
        .bind_blob(2, mark.trailer, sizeof mark.trailer);
    const bool found = by_gzip_.step();
    if (found) by_gzip_.reset();
    return found;
  }

  std::int64_t advance(const std::optional<Text>& text, std::string_view head,
                       std::uint64_t recorded,
                       const std::optional<GzipMark>& gzip) override {
    const std::string_view kept = head.substr(
        0,
        static_cast<std::size_t>(std::min<std::uint64_t>(recorded, kTextHead)));
    std::int64_t id = 0;
    if (text) {
      id = text->id;
      update_.bind(1, id)
          .bind_blob(2, kept.data(), kept.size())
          .bind(3, static_cast<std::int64_t>(recorded))
          .run();
    } else {
      // A log that gave nothing to record is nothing to know again.
      if (recorded == 0) return 0;
      insert_.bind_blob(1, kept.data(), kept.size())
          .bind(2, static_cast<std::int64_t>(recorded))
          .bind_null(3)
          .bind_null(4)
          .run();
      id = sqlite3_last_insert_rowid(h_.db);
    }
    if (gzip) {
      mark_.bind(1, id)
          .bind(2, static_cast<std::int64_t>(gzip->size))
          .bind_blob(3, gzip->trailer, sizeof gzip->trailer)
          .run();
    }
    return id;
  }

 private:
  History::Impl& h_;
  Statement by_start_, short_, by_gzip_, insert_, update_, mark_;
};

}  // namespace

History::Impl::Impl(const std::string& history_path, Use how)
    : path(history_path), use(how) {
  try {
    open();
  } catch (...) {
    // The destructor does not run for an object not made.
    if (in_transaction) {
      sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    sqlite3_close_v2(db);
    throw;
  }
}

void History::Impl::open() {
  failure = (use == Use::kRecord ? "unable to record in history "
                                 : "unable to read history ") +
            path;
  struct stat info;
  const bool exists = ::stat(path.c_str(), &info) == 0;
  if (!exists && use == Use::kReport) {
    fatal(with_errno("unable to open history " + path, errno));
  }
  // One thread uses the connection: the one that reads and applies the
  // logs' changes.
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
  if (use == Use::kRecord) flags |= SQLITE_OPEN_CREATE;
  if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
    const int err = db != nullptr ? sqlite3_system_errno(db) : 0;
    const std::string reason =
        err != 0 ? std::strerror(err)
                 : (db != nullptr ? sqlite3_errmsg(db) : "out of memory");
    fatal("unable to open history " + path + ": " + reason + "\n");
  }
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, history_faults::busy_timeout_ms);
  if (sqlite3_create_function(db, "vorlen_add", 2,
                              SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                              sql_add, nullptr, nullptr) != SQLITE_OK) {
    fail();
  }
  // Before any lock is asked for: a file that is not ours is refused
  // without ever being written.
  const bool empty = check_schema();
  // A fixed page cache: the run's memory stays small whatever the history
  // holds.
  exec("PRAGMA cache_size = -512");
  if (use == Use::kReport) {
    if (empty) {
      fatal("unable to use history " + path + ": not a vorlen history\n");
    }
    exec("BEGIN");
    in_transaction = true;
    return;
  }
  // One run records at a time: the second waits here, and then finds
  // everything the first one recorded.
  exec("BEGIN IMMEDIATE");
  in_transaction = true;
  if (check_schema()) exec(schema_sql().c_str());
}

History::Impl::~Impl() {
  recorder.reset();
  texts.reset();
  if (in_transaction) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close_v2(db);
}

bool History::Impl::check_schema() {
  // The first read of the file: a file that is no SQLite database at all
  // is not a history either.
  sqlite3_stmt* probe = nullptr;
  int rc = sqlite3_prepare_v2(db, "PRAGMA application_id", -1, &probe, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_step(probe);
  sqlite3_finalize(probe);
  if ((rc & 0xff) == SQLITE_NOTADB) {
    fatal("unable to use history " + path + ": not a vorlen history\n");
  }
  const std::int64_t id = query_integer("PRAGMA application_id");
  const std::int64_t version = query_integer("PRAGMA user_version");
  const std::int64_t objects =
      query_integer("SELECT count(*) FROM sqlite_schema");
  if (id == 0 && version == 0 && objects == 0) return true;
  if (id != kApplicationId || version < 1) {
    fatal("unable to use history " + path + ": not a vorlen history\n");
  }
  if (version > kHistorySchema) {
    char text[160];
    std::snprintf(text, sizeof text,
                  ": made by a newer vorlen (schema %lld; this one knows %d)\n",
                  static_cast<long long>(version), kHistorySchema);
    fatal("unable to use history " + path + text);
  }
  return false;
}

History::History(const std::string& path, Use use)
    : impl_(std::make_unique<Impl>(path, use)) {}

History::~History() = default;

ChangeListener& History::recorder() {
  if (!impl_->recorder) impl_->recorder = std::make_unique<Recorder>(*impl_);
  return *impl_->recorder;
}

RecordedTexts& History::texts() {
  if (!impl_->texts) impl_->texts = std::make_unique<Texts>(*impl_);
  return *impl_->texts;
}

void History::commit() {
  Impl& h = *impl_;
  Recorder& r = static_cast<Recorder&>(recorder());
  r.flush();
  {
    Statement next;
    next.prepare(h.db, "UPDATE sequence SET next = ?1", h.failure);
    next.bind(1, r.next_seq()).run();
  }
  if (history_faults::at_point != nullptr) history_faults::at_point("commit");
  if (sqlite3_exec(h.db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
    const std::string message = sqlite_failure(h.db, h.failure);
    // A COMMIT that failed may leave the transaction open: drop it.
    sqlite3_exec(h.db, "ROLLBACK", nullptr, nullptr, nullptr);
    h.in_transaction = false;
    fatal(message);
  }
  h.in_transaction = false;
  if (history_faults::at_point != nullptr) {
    history_faults::at_point("committed");
  }
}

namespace {

// A replay of chosen days: what a reading of their recorded changes, in
// the order they were recorded, does to a fresh store (through the
// store's own apply), and the traffic of each of their hours.
class Replay {
 public:
  Replay(History::Impl& history, const HistoryDays& days)
      : h_(history), all_(!days.since && !days.until) {
    // Days as the history keeps them, YYYYMMDD; the undated changes
    // (day 0) come only with every day.
    since_ = days.since ? day_key(*days.since) : 1;
    until_ = days.until ? day_key(*days.until) : INT64_MAX;
    where_ = all_ ? " 1 " : " day >= ?1 AND day < ?2 ";
  }

  // The names and their counts, entered in the order of their first
  // recorded change among the days, as a reading of those changes enters
  // them.
  void names(StatCounters& counters) {
    const std::unordered_map<std::int64_t, Sum> sums = summed_rows();
    std::vector<std::pair<std::int64_t, std::int64_t>> order;  // first, id
    order.reserve(sums.size());
    for (const auto& [id, sum] : sums) order.emplace_back(sum.first, id);
    std::sort(order.begin(), order.end());
    Statement name;
    name.prepare(h_.db, "SELECT name FROM names WHERE id = ?1", h_.failure);
    for (const auto& [first, id] : order) {
      const Sum& sum = sums.at(id);
      name.bind(1, id);
      if (!name.step()) not_a_history();
      const int slot = enter_in(sum.table, name.bytes(0));
      name.reset();
      const TableCounters of = counters_of(sum.table);
      for (int i = 0; i < of.count; ++i) {
        apply_count(counters, of.counter[i], slot, sum.amount[i]);
      }
    }
  }

  // The report's dates (the first run start and the last run end recorded
  // among the days) and the tools' flags.
  void dates_and_flags(StatCounters& counters) {
    Statement first, last, flags;
    prepare(first, "SELECT firstdate FROM days WHERE" + where_ +
                       "AND firstdate_seq IS NOT NULL "
                       "ORDER BY firstdate_seq LIMIT 1");
    if (first.step()) {
      apply_date(counters, DateKind::kFirst, first.bytes(0));
      first.reset();
    }
    prepare(last, "SELECT lastdate FROM days WHERE" + where_ +
                      "AND lastdate_seq IS NOT NULL "
                      "ORDER BY lastdate_seq DESC LIMIT 1");
    if (last.step()) {
      apply_date(counters, DateKind::kLast, last.bytes(0));
      last.reset();
    }
    prepare(flags,
            "SELECT max(sqprv), max(tick), max(nef) FROM days WHERE" + where_);
    if (flags.step()) {
      if (flags.integer(0) != 0) apply_flag(Flag::kSqprv);
      if (flags.integer(1) != 0) apply_flag(Flag::kTick);
      if (flags.integer(2) != 0) apply_flag(Flag::kNef);
      flags.reset();
    }
  }

  // The traffic of each hour told to `times`, the undated first, and
  // every day on which a stamped line was recorded, so that the day and
  // month rows run from the first such day to the last.
  void hours(ChangeListener& times) {
    Statement hours;
    std::string columns, zeros;
    for (int k = 0; k < kTimeColumnCount; ++k) {
      columns += std::string(", ") + hour_column(k);
      zeros += ", 0";
    }
    prepare(hours, "SELECT day, hour" + columns + " FROM hours WHERE" +
                       where_ + "UNION ALL SELECT day, -1" + zeros +
                       " FROM days WHERE" + where_ +
                       "AND stamped ORDER BY 1, 2");
    PieceTime now;
    while (hours.step()) {
      const std::int64_t hour = hours.integer(1);
      const PieceTime t =
          time_of(hours.integer(0), hour < 0 ? 0 : static_cast<int>(hour));
      if (!(t == now)) {
        times.time(t);
        now = t;
      }
      if (hour < 0) continue;
      for (int i = 0; i < kTimeColumnCount; ++i) {
        const std::int64_t amount = hours.integer(2 + i);
        if (amount != 0) {
          times.count(counter_of(static_cast<TimeColumn>(i)), 0, amount);
        }
      }
    }
  }

 private:
  // A name of the days: its table, its first seq among them and its
  // counts summed.
  struct Sum {
    Table table = Table::kAree;
    std::int64_t first = INT64_MAX;
    std::int64_t amount[kMostCountersOfTable] = {};
  };

  // Every name of the days, by its key: at most one entry a name the
  // tables can hold.
  std::unordered_map<std::int64_t, Sum> summed_rows() {
    std::unordered_map<std::int64_t, Sum> sums;
    Statement rows;
    prepare(rows, "SELECT tab, rows FROM counts WHERE" + where_);
    while (rows.step()) {
      Table table;
      const bool read =
          table_named(rows.bytes(0), table) &&
          read_rows(rows.bytes(1), [&](const std::int64_t* v, int n) {
            Sum& sum = sums[v[0]];
            sum.table = table;
            sum.first = std::min(sum.first, v[1]);
            for (int i = 2; i < n; ++i) add_count(sum.amount[i - 2], v[i]);
          });
      if (!read) not_a_history();
    }
    return sums;
  }

  void prepare(Statement& s, const std::string& sql) {
    s.prepare(h_.db, sql.c_str(), h_.failure);
    if (!all_) s.bind(1, since_).bind(2, until_);
  }

  [[noreturn]] void not_a_history() {
    fatal("unable to use history " + h_.path + ": not a vorlen history\n");
  }

  History::Impl& h_;
  bool all_;
  std::int64_t since_ = 0;
  std::int64_t until_ = 0;
  std::string where_;
};

}  // namespace

void History::replay(const HistoryDays& days, StatCounters& counters,
                     ChangeListener* times) {
  Replay replay(*impl_, days);
  replay.names(counters);
  replay.dates_and_flags(counters);
  if (times != nullptr) replay.hours(*times);
}

}  // namespace vorlen

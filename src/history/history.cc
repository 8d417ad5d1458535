// The history's file: opening it, making a new one whole, upgrading one
// of schema 1, and committing a run.

#include "history/history.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/fatal.h"
#include "history/faults.h"
#include "history/impl.h"
#include "history/parts.h"

namespace vorlen {

namespace history_faults {
void (*at_point)(const char* point) = nullptr;
int busy_timeout_ms = 30000;
}  // namespace history_faults

using history_sql::Statement;

namespace {

constexpr std::int64_t kApplicationId = 0x766f726c;  // "vorl"
static_assert(history_sql::kSchema == kHistorySchema, "one schema version");

void sql_add(sqlite3_context* context, int, sqlite3_value** values) {
  std::int64_t sum = sqlite3_value_int64(values[0]);
  add_count(sum, sqlite3_value_int64(values[1]));
  sqlite3_result_int64(context, sum);
}

void sql_sum_step(sqlite3_context* context, int, sqlite3_value** values) {
  auto* sum = static_cast<std::int64_t*>(
      sqlite3_aggregate_context(context, sizeof(std::int64_t)));
  if (sum != nullptr) add_count(*sum, sqlite3_value_int64(values[0]));
}

void sql_sum_final(sqlite3_context* context) {
  auto* sum = static_cast<std::int64_t*>(sqlite3_aggregate_context(context, 0));
  sqlite3_result_int64(context, sum != nullptr ? *sum : 0);
}

// The inode of the file at `path`, or 0 when there is none.
ino_t inode_of(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// The rows of a schema-1 count text: "[[name,seq,count...],...]". False
// when the text is not of that form.
template <class Entry>
bool read_rows(std::string_view text, Entry entry) {
  std::size_t at = 0;
  const auto number = [&](std::int64_t& value) {
    const char* begin = text.data() + at;
    const char* end = text.data() + text.size();
    bool negative = false;
    if (begin < end && *begin == '-') {
      negative = true;
      ++begin;
    }
    if (begin == end || *begin < '0' || *begin > '9') return false;
    std::int64_t v = 0;
    for (; begin < end && *begin >= '0' && *begin <= '9'; ++begin) {
      if (__builtin_mul_overflow(v, 10, &v) ||
          __builtin_add_overflow(v, *begin - '0', &v)) {
        return false;
      }
    }
    value = negative ? -v : v;
    at = static_cast<std::size_t>(begin - text.data());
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

// A schema-1 day, YYYYMMDD or 0, as schema 2 keeps it.
std::string day_of_key(std::int64_t key) {
  if (key == 0) return std::string();
  return Day::of(key / 10000, static_cast<int>(key / 100 % 100),
                 static_cast<int>(key % 100))
      .iso();
}

}  // namespace

void register_functions(sqlite3* db, const std::string& failure) {
  if (sqlite3_create_function(db, "vorlen_add", 2,
                              SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                              sql_add, nullptr, nullptr) != SQLITE_OK ||
      sqlite3_create_function(db, "vorlen_sum", 1,
                              SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                              nullptr, sql_sum_step,
                              sql_sum_final) != SQLITE_OK) {
    fatal(history_sql::failure_text(db, failure));
  }
}

History::Impl::Impl(const std::string& history_path, Use how)
    : path(history_path), use(how) {
  failure = (use == Use::kRecord ? "unable to record in history "
                                 : "unable to read history ") +
            path;
  try {
    open();
  } catch (...) {
    // The destructor does not run for an object not made.
    if (created) ::unlink(path.c_str());
    if (in_transaction) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close_v2(db);
    throw;
  }
}

History::Impl::~Impl() {
  recorder.reset();
  runs.reset();
  if (in_transaction) {
    // A history this run made and did not commit goes, while this run
    // still holds it: a run waiting for it finds its name gone and starts
    // again.
    if (created) ::unlink(path.c_str());
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  sqlite3_close_v2(db);
}

void History::Impl::fail() { fatal(history_sql::failure_text(db, failure)); }

void History::Impl::exec(const std::string& sql) {
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
    fail();
  }
}

std::int64_t History::Impl::query_integer(const std::string& sql) {
  Statement statement(db, sql, failure);
  std::int64_t value = 0;
  if (statement.step()) {
    value = statement.integer(0);
    statement.reset();
  }
  return value;
}

void History::Impl::not_a_history() {
  fatal("unable to use history " + path + ": not a vorlen history\n");
}

void History::Impl::open_connection(bool create) {
  // One thread uses the connection: the one that reads and applies the
  // logs' changes.
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
  if (create) flags |= SQLITE_OPEN_CREATE;
  if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
    const int err = db != nullptr ? sqlite3_system_errno(db) : 0;
    const std::string reason =
        err != 0 ? std::strerror(err)
                 : (db != nullptr ? sqlite3_errmsg(db) : "out of memory");
    fatal("unable to open history " + path + ": " + reason + "\n");
  }
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, history_faults::busy_timeout_ms);
  register_functions(db, failure);
}

std::int64_t History::Impl::check_schema() {
  // The first read of the file: a file that is no SQLite database at all
  // is not a history either.
  sqlite3_stmt* probe = nullptr;
  int rc = sqlite3_prepare_v2(db, "PRAGMA application_id", -1, &probe, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_step(probe);
  sqlite3_finalize(probe);
  if ((rc & 0xff) == SQLITE_NOTADB) not_a_history();
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) fail();
  const std::int64_t id = query_integer("PRAGMA application_id");
  const std::int64_t version = query_integer("PRAGMA user_version");
  // An empty file, or a database without our mark, is not a history: a
  // new history is never left without its schema.
  if (id != kApplicationId || version < 1) not_a_history();
  if (version > kHistorySchema) {
    char text[160];
    std::snprintf(text, sizeof text,
                  ": made by a newer vorlen (schema %lld; this one knows %d)\n",
                  static_cast<long long>(version), kHistorySchema);
    fatal("unable to use history " + path + text);
  }
  return version;
}

// A missing history is made whole under a temporary name in its folder,
// then given its name by link(), which never replaces a file: of two first
// runs, one names it and the other finds it.
void History::Impl::create_whole() {
  std::string temporary = path + ".vorlen-XXXXXX";
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) fatal(with_errno("unable to open history " + path, errno));
  // As a file made by open() would be: the history holds no secret.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  ::close(fd);
  sqlite3* made = nullptr;
  const auto give_up = [&](const std::string& message) {
    sqlite3_close_v2(made);
    ::unlink(temporary.c_str());
    fatal(message);
  };
  if (sqlite3_open_v2(temporary.c_str(), &made,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                      nullptr) != SQLITE_OK) {
    give_up(history_sql::failure_text(made, failure));
  }
  const std::string sql = "BEGIN;" + history_sql::schema_sql() + "COMMIT;";
  if (sqlite3_exec(made, sql.c_str(), nullptr, nullptr, nullptr) !=
      SQLITE_OK) {
    give_up(history_sql::failure_text(made, failure));
  }
  sqlite3_close_v2(made);
  made = nullptr;
  if (::link(temporary.c_str(), path.c_str()) == 0) {
    created = true;
  } else if (errno != EEXIST) {
    give_up(with_errno("unable to open history " + path, errno));
  }
  ::unlink(temporary.c_str());
}

void History::Impl::open() {
  if (use == Use::kReport) {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) {
      fatal(with_errno("unable to open history " + path, errno));
    }
    open_connection(false);
    check_schema();
    exec("PRAGMA cache_size = -512");
    exec("BEGIN");
    in_transaction = true;
    // A history of schema 1 is read as the first recording would upgrade
    // it: the upgrade is made in this run's transaction and dropped.
    if (query_integer("PRAGMA user_version") == 1) upgrade_from_1();
    return;
  }
  for (int attempt = 0;; ++attempt) {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) {
      if (errno != ENOENT) {
        fatal(with_errno("unable to open history " + path, errno));
      }
      create_whole();
    }
    const ino_t inode = inode_of(path);
    open_connection(false);
    // Before any lock is asked for: a file that is not ours is refused
    // without ever being written.
    check_schema();
    // A fixed page cache: the run's memory stays small whatever the
    // history holds.
    exec("PRAGMA cache_size = -512");
    // One run records at a time: the second waits here, and then finds
    // everything the first one recorded.
    exec("BEGIN IMMEDIATE");
    in_transaction = true;
    if (inode_of(path) == inode || attempt == 10) break;
    // The history this run opened lost its name while the run waited (a
    // first run that failed took it away): start again.
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    in_transaction = false;
    sqlite3_close_v2(db);
    db = nullptr;
    created = false;
  }
  if (check_schema() == 1) upgrade_from_1();
  load_carry();
}

void History::Impl::load_carry() {
  Statement state(db,
                  "SELECT has_origin, origin_node, sqprv_area, tick_area, "
                  "nef_size FROM state WHERE id = 1",
                  failure);
  if (!state.step()) not_a_history();
  carry.has_origin = state.integer(0) != 0;
  carry.origin.assign(state.bytes(1));
  carry.sqprv_area.assign(state.bytes(2));
  carry.tick_area.assign(state.bytes(3));
  carry.nef_size = state.integer(4);
  state.reset();
}

// Schema 1 kept a row of JSON texts a table, day and run, days as
// integers, and the first 4096 bytes of every log. Its counts are moved
// into the tables of schema 2 as they are; the first bytes of its logs
// stay for this run alone, so that the logs it recorded are known again
// once more and their runs recorded by digest.
void History::Impl::upgrade_from_1() {
  exec(
      "DROP VIEW IF EXISTS name_counts;"
      "ALTER TABLE days RENAME TO v1_days;"
      "ALTER TABLE hours RENAME TO v1_hours;"
      "ALTER TABLE names RENAME TO v1_names;"
      "ALTER TABLE texts RENAME TO legacy_texts;"
      "DROP INDEX IF EXISTS texts_by_start;"
      "DROP INDEX IF EXISTS texts_short;"
      "DROP INDEX IF EXISTS texts_by_gzip;");
  exec(history_sql::schema_sql());
  exec("UPDATE state SET next_seq = (SELECT next FROM sequence)");
  // The names, each in its table of schema 2.
  struct Name {
    Table table;
    std::int64_t id;
  };
  std::unordered_map<std::int64_t, Name> names;
  {
    Statement old(db, "SELECT id, tab, name FROM v1_names", failure);
    while (old.step()) {
      Table table;
      if (!table_named(old.bytes(1), table)) not_a_history();
      names[old.integer(0)] = {
          table, history_parts::name_key(*this, table, old.bytes(2))};
    }
  }
  history_parts::DayRows rows(*this);
  // The counts, added up a name and day.
  {
    Statement old(db, "SELECT day, tab, rows FROM counts", failure);
    while (old.step()) {
      Table table;
      if (!table_named(old.bytes(1), table)) not_a_history();
      const std::string day = day_of_key(old.integer(0));
      const bool read =
          read_rows(old.bytes(2), [&](const std::int64_t* v, int n) {
            const auto name = names.find(v[0]);
            if (name == names.end() || name->second.table != table) {
              not_a_history();
            }
            std::int64_t amounts[kMostCountersOfTable] = {};
            for (int i = 2; i < n; ++i) amounts[i - 2] = v[i];
            rows.add(table, name->second.id, day, amounts, v[1]);
          });
      if (!read) not_a_history();
    }
    rows.write();
  }
  exec(
      "INSERT INTO days SELECT CASE day WHEN 0 THEN '' ELSE "
      "printf('%04d-%02d-%02d', day / 10000, day / 100 % 100, day % 100) END,"
      " stamped, sqprv, tick, nef, firstdate, firstdate_seq, lastdate,"
      " lastdate_seq FROM v1_days");
  {
    std::string columns, old_columns;
    for (int k = 0; k < kTimeColumnCount; ++k) {
      columns += std::string(", ") + history_sql::hour_column(k);
      old_columns += std::string(", ") +
                     layout_of(counter_of(static_cast<TimeColumn>(k))).json;
    }
    exec("INSERT INTO hours(day, hour" + columns +
         ") SELECT CASE day WHEN 0 THEN '' ELSE "
         "printf('%04d-%02d-%02d', day / 10000, day / 100 % 100, day % 100) "
         "END, hour" +
         old_columns + " FROM v1_hours");
  }
  exec(
      "INSERT OR IGNORE INTO gzip_files SELECT gzip_size, gzip_trailer "
      "FROM legacy_texts WHERE gzip_size IS NOT NULL;"
      "DROP TABLE counts; DROP TABLE v1_names; DROP TABLE v1_days;"
      "DROP TABLE v1_hours; DROP TABLE sequence;");
  legacy_texts = true;
}

History::History(const std::string& path, Use use)
    : impl_(std::make_unique<Impl>(path, use)) {}

History::~History() = default;

ChangeListener& History::recorder() {
  return history_parts::recorder_of(*impl_);
}

RecordedRuns& History::runs() { return history_parts::runs_of(*impl_); }

ReaderCarry& History::carry() { return impl_->carry; }

void History::commit() {
  Impl& h = *impl_;
  const std::int64_t next_seq = history_parts::flush_recorder(h);
  {
    const ReaderCarry& c = h.carry;
    Statement state(h.db,
                    "UPDATE state SET next_seq = ?1, has_origin = ?2, "
                    "origin_node = ?3, sqprv_area = ?4, tick_area = ?5, "
                    "nef_size = ?6 WHERE id = 1",
                    h.failure);
    state.bind(1, next_seq)
        .bind(2, c.has_origin ? 1 : 0)
        .bind(3, c.origin)
        .bind(4, c.sqprv_area)
        .bind(5, c.tick_area)
        .bind(6, c.nef_size)
        .run();
  }
  // The first bytes of the logs a schema-1 history kept are gone once
  // their runs are known by digest.
  if (h.legacy_texts) h.exec("DROP TABLE legacy_texts");
  if (history_faults::at_point != nullptr) history_faults::at_point("commit");
  if (sqlite3_exec(h.db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
    const std::string message = history_sql::failure_text(h.db, h.failure);
    // A COMMIT that failed may leave the transaction open: drop it.
    if (h.created) ::unlink(h.path.c_str());
    sqlite3_exec(h.db, "ROLLBACK", nullptr, nullptr, nullptr);
    h.in_transaction = false;
    fatal(message);
  }
  h.in_transaction = false;
  h.created = false;
  if (history_faults::at_point != nullptr) {
    history_faults::at_point("committed");
  }
}

void History::replay(const HistoryDays& days, StatCounters& counters,
                     ChangeListener* times, ProblemLines* problems) {
  history_parts::replay(*impl_, days, counters, times, problems);
}

void History::each_day_count(const CounterDays& counter,
                             const ActivitySpan& span) {
  history_parts::each_day_count(*impl_, counter, span);
}

std::optional<History::StampedDays> History::stamped_days(
    const HistoryDays& days) {
  return history_parts::stamped_days(*impl_, days);
}

}  // namespace vorlen

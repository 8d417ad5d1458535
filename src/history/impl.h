#ifndef VORLEN_HISTORY_IMPL_H_
#define VORLEN_HISTORY_IMPL_H_

// Inside the history: what its parts (history.cc, recorder.cc, replay.cc)
// share of a run's connection.

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <string>

#include "history/history.h"
#include "history/sql.h"

namespace vorlen {

struct History::Impl {
  std::string path;
  Use use;
  sqlite3* db = nullptr;
  bool in_transaction = false;
  // This run gave the file its name: it goes again when the run fails.
  bool created = false;
  // The beginning of every message about the history.
  std::string failure;
  // A history of schema 1 upgraded in this run still holds the first
  // bytes of the texts it knew, until this run's end.
  bool legacy_texts = false;

  ReaderCarry carry;
  // The parts of a recording (recorder.cc), made on first need.
  std::unique_ptr<ChangeListener> recorder;
  std::unique_ptr<RecordedRuns> runs;

  Impl(const std::string& history_path, Use how);
  ~Impl();

  [[noreturn]] void fail();
  // Runs SQL text with no parameters.
  void exec(const std::string& sql);
  std::int64_t query_integer(const std::string& sql);
  [[noreturn]] void not_a_history();

 private:
  void open();
  void open_connection(bool create);
  // 0 for a file with no schema, else its user_version; ends the run for a
  // database that is not ours or is newer.
  std::int64_t check_schema();
  void create_whole();
  void upgrade_from_1();
  void load_carry();
};

// Saturating sums for SQL, so that counts stay at the 64-bit limit as in
// the store: vorlen_add(a, b) and the aggregate vorlen_sum(x).
void register_functions(sqlite3* db, const std::string& failure);

}  // namespace vorlen

#endif  // VORLEN_HISTORY_IMPL_H_

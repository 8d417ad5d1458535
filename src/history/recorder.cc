// The history's recorder: a run's changes summed per local day and name,
// and the runs of its logs kept by digest.

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "history/faults.h"
#include "history/impl.h"
#include "history/parts.h"
#include "problems/problems.h"
#include "store/store.h"

namespace vorlen {

using history_sql::in_history;
using history_sql::Statement;
using history_sql::TableInHistory;

namespace history_parts {

namespace {

// Adds a row's counts (?1 the name's key, ?2 the day, or the month with
// `months`, ?3 the seq, then one parameter a counter) to the row of
// `table`'s days or months that holds them, which keeps the smallest seq.
std::string upsert_sql(Table table, bool months) {
  const TableInHistory& h = in_history(table);
  Counter counters[kMostCountersOfTable];
  const int n = counters_of(table, counters);
  std::string columns, values, sums;
  // The first counter gets ?4, since ?1 to ?3 are the name, the day or month, and the seq. Callers
  // must bind the amounts in the order counters_of() gives.
  for (int i = 0; i < n; ++i) {
    const std::string c = layout_of(counters[i]).history;
    columns += ", " + c;
    values += ", ?" + std::to_string(4 + i);
    // Each sum ends in a comma because the seq clause always follows it, even after the last
    // counter.
    sums += c + " = vorlen_add(" + c + ", excluded." + c + "), ";
  }
  return std::string("INSERT INTO ") + (months ? h.months : h.days) + "(" +
         h.key + (months ? ", month" : ", day") + ", seq" + columns +
         ") VALUES (?1, ?2, ?3" + values + ") ON CONFLICT(" +
         history_sql::period_key(h, months) + ") DO UPDATE SET " + sums +
         "seq = min(seq, excluded.seq)";
}

// Adds the counts of an hour (?1 the day, ?2 the hour, then one parameter
// a time column) to what the hours table holds.
std::string hour_upsert_sql() {
  std::string columns, values, sums;
  // The first time column gets ?3, after the day and the hour. Here the sums end the statement, so
  // the comma goes before each one but the first.
  for (int k = 0; k < kTimeColumnCount; ++k) {
    const std::string c = history_sql::hour_column(k);
    columns += ", " + c;
    values += ", ?" + std::to_string(3 + k);
    sums += (k == 0 ? "" : ", ") + c + " = vorlen_add(" + c + ", excluded." +
            c + ")";
  }
  return "INSERT INTO hours(day, hour" + columns + ") VALUES (?1, ?2" +
         values + ") ON CONFLICT(day, hour) DO UPDATE SET " + sums;
}

// The parts of a problem line as its table groups it (the columns the
// problems table reads): its stamp, tool and masked message, and the node
// of an insecure packet.
constexpr std::size_t kStampWidth = 15;
// In "+ 01 Dec 10:00:00 SQSH Begin" the tool takes bytes 18 to 21, byte 22 is a space, and the
// message begins at byte 23.
constexpr std::size_t kToolColumn = 18;
constexpr std::size_t kToolWidth = 4;
constexpr std::size_t kProblemMessage = 23;
constexpr std::string_view kInsecure = "Insecure packet from ";

}  // namespace

// Prepares one day and one month statement a table, so that writing many thousands of rows parses
// no SQL again.
DayRows::DayRows(History::Impl& history) : history_(history) {
  for (int t = 0; t < kTableCount; ++t) {
    const auto table = static_cast<Table>(t);
    day_upsert_[t].prepare(history.db, upsert_sql(table, false),
                           history.failure);
    month_upsert_[t].prepare(history.db, upsert_sql(table, true),
                             history.failure);
  }
  first_upsert_.prepare(history.db,
                        "INSERT INTO first_days(counter, name, day) VALUES "
                        "(?1, ?2, ?3) ON CONFLICT(counter, name) DO UPDATE "
                        "SET day = min(day, excluded.day)",
                        history.failure);
  // A name's first days as recorded: a run moves one only to an earlier
  // day, and writes only those it moved.
  Statement known(history.db,
                  "SELECT name, day FROM first_days WHERE counter = ?1",
                  history.failure);
  // The rows read here leave `moved` false, so a first day that this run doesn't change is not
  // written back.
  for (std::size_t k = 0; k < kFirsts; ++k) {
    known.bind(1, history_sql::first_day_key(history_sql::kFirstDayCounters[k]));
    while (known.step()) {
      // The text is copied because SQLite's column bytes last only until the next step.
      firsts_[k][known.integer(0)].day.assign(known.bytes(1));
    }
  }
}

void DayRows::add(Table table, std::int64_t name, const std::string& day,
                  const std::int64_t* amounts, std::int64_t seq) {
  // Checked before the new row goes in, so no more than 65536 rows are held. A name or month split
  // between two batches still comes out whole, since the upserts add to what is there.
  if (rows_.size() == kGathered) write();
  Row& row = rows_.emplace_back();
  row.table = static_cast<int>(table);
  row.name = name;
  // The sort compares all the bytes of the day, so those behind the text must be zero. Copying at
  // most 11 of the 12 also leaves the NUL that write() measures the text by.
  std::memset(row.day, 0, sizeof row.day);
  std::memcpy(row.day, day.data(), std::min(day.size(), sizeof row.day - 1));
  row.seq = seq;
  // Copies the full width whatever the table, so the caller's array must have kMostCountersOfTable
  // entries even when the table uses fewer.
  std::copy(amounts, amounts + kMostCountersOfTable, row.amounts);
}

// One pass over the sorted rows does three things: it adds each row to its day, gathers the sums
// of its month, and moves back the first day of its name. The first days and the mark for inexact
// months are written after the pass.
void DayRows::write() {
  // Within a table and name the days come in date order, as ISO text compares that way, so the
  // days of one month are neighbours and the pass needs to hold only one month at a time.
  std::sort(rows_.begin(), rows_.end(), [](const Row& a, const Row& b) {
    if (a.table != b.table) return a.table < b.table;
    if (a.name != b.name) return a.name < b.name;
    return std::memcmp(a.day, b.day, sizeof a.day) < 0;
  });
  const auto bind_row = [](Statement& upsert, const Row& row,
                           std::string_view period, int n) {
    // The parameters follow upsert_sql(): name, period, seq, then the amounts from ?4. Day and
    // month statements share that layout, which lets one function bind both.
    upsert.bind(1, row.name).bind(2, period).bind(3, row.seq);
    for (int i = 0; i < n; ++i) upsert.bind(4 + i, row.amounts[i]);
    upsert.run();
  };
  // The rows of one name and month lie together: each month's sums are
  // added to its row once.
  Row month{};
  std::string_view month_text;
  int month_counters = 0;
  // An empty month_text means that no month is pending. So the call made for the first row writes
  // nothing, and a month once written is not added again.
  const auto write_month = [&] {
    if (!month_text.empty()) {
      bind_row(month_upsert_[month.table], month, month_text, month_counters);
    }
    month_text = {};
  };
  bool inexact = false;
  for (const Row& row : rows_) {
    const auto table = static_cast<Table>(row.table);
    Counter counters[kMostCountersOfTable];
    const int n = counters_of(table, counters);
    const std::string_view day(row.day, std::strlen(row.day));
    bind_row(day_upsert_[row.table], row, day, n);
    for (int i = 0; i < n; ++i) inexact = inexact || row.amounts[i] < 0;
    const std::string_view of = history_sql::month_of(day);
    // Undated rows have an empty day. They stay in the days table alone and don't make the months
    // inexact.
    if (of.empty()) {
      // A day outside the years 0 to 9999 has no month.
      inexact = inexact || !day.empty();
      continue;
    }
    // Only a count above 0 sets a first day: a name merely entered with 0, or lowered, doesn't.
    // The name must also belong to the counter's own table, since keys of different tables may be
    // equal.
    for (std::size_t k = 0; k < kFirsts; ++k) {
      const Counter c = history_sql::kFirstDayCounters[k];
      if (static_cast<int>(table_of(c)) != row.table ||
          row.amounts[layout_of(c).column] <= 0) {
        continue;
      }
      First& first = firsts_[k][row.name];
      // A name known from 2026-12-02 and now met on 2026-11-30 moves back; one met on 2026-12-05
      // stays. Comparing text works because days without a month have already been left out.
      if (first.day.empty() || day < first.day) {
        first.day.assign(day);
        first.moved = true;
      }
    }
    if (month_text.empty() || month.table != row.table ||
        month.name != row.name || of != month_text) {
      // The pending month is written before it is replaced. The new one starts as a copy of this
      // row, so its amounts and seq are already counted and the row is not added a second time.
      write_month();
      month = row;
      // The day text lives in the rows until they are cleared.
      month_text = of;
      month_counters = n;
      continue;
    }
    // For a name with the 64-bit maximum on 2026-12-01 and its negative on 2026-12-02, the month's
    // row gets 0, and the negative amount has already set `inexact`.
    for (int i = 0; i < n; ++i) add_count(month.amounts[i], row.amounts[i]);
    // The rows are sorted by day, and after a clock set back an earlier day may carry a later
    // number, so the smallest has to be looked for.
    month.seq = std::min(month.seq, row.seq);
  }
  // No later row pushes out the last month, so it is written here. This must come before the rows
  // are cleared, as month_text points into one of them.
  write_month();
  rows_.clear();
  for (std::size_t k = 0; k < kFirsts; ++k) {
    const std::string key =
        history_sql::first_day_key(history_sql::kFirstDayCounters[k]);
    for (auto& [name, first] : firsts_[k]) {
      if (!first.moved) continue;
      first_upsert_.bind(1, key).bind(2, name).bind(3, first.day).run();
      // Lowered once written, so the next batch writes this first day again only if it moves
      // further back.
      first.moved = false;
    }
  }
  // A month's saturated sum equals the sum of its days only while no
  // count is below 0; a day without a month is in none. The replay then
  // reads days alone.
  if (inexact && !months_inexact_) {
    // Nothing here sets the mark back to 1: one such count holds for all later runs. The flag
    // beside it saves repeating the update with each batch.
    history_.exec("UPDATE state SET months_exact = 0 WHERE id = 1");
    months_inexact_ = true;
  }
}

std::int64_t name_key(History::Impl& history, Table table,
                      std::string_view name) {
  const TableInHistory& h = in_history(table);
  // Inserting first and selecting after gives the key whether the name is new or known. The rowid
  // of the last insert wouldn't do, because an insert that meets a conflict adds no row.
  Statement insert(history.db,
                   std::string("INSERT INTO ") + h.names + "(" + h.name +
                       ") VALUES (?1) ON CONFLICT DO NOTHING",
                   history.failure);
  insert.bind(1, name).run();
  Statement select(
      history.db,
      std::string("SELECT id FROM ") + h.names + " WHERE " + h.name + " = ?1",
      history.failure);
  select.bind(1, name);
  if (!select.step()) history.not_a_history();
  const std::int64_t id = select.integer(0);
  select.reset();
  return id;
}

}  // namespace history_parts

// Records the changes of the reading, summed per local day in memory and
// written into the run's transaction whenever the day changes: memory
// holds one day's names, whatever the length of the logs. A day recorded
// by many runs keeps one row a name: each run adds its counts to it.
class Recorder final : public ChangeListener {
 public:
  // The statements are prepared once and used for every day of the run. They add to existing rows,
  // so a day met twice, in this run or an earlier one, needs no case of its own.
  explicit Recorder(History::Impl& history)
      : h_(history), rows_(history) {
    const std::string& f = h_.failure;
    // max() on 0 and 1 acts as "or": a flag or stamp once recorded for a day isn't lowered by a
    // later run that lacks it.
    day_upsert_.prepare(
        h_.db,
        "INSERT INTO days(day, stamped, sqprv, tick, nef) "
        "VALUES (?1, ?2, ?3, ?4, ?5) ON CONFLICT(day) DO UPDATE SET "
        "stamped = max(stamped, excluded.stamped), "
        "sqprv = max(sqprv, excluded.sqprv), tick = max(tick, excluded.tick), "
        "nef = max(nef, excluded.nef)",
        f);
    // The condition keeps the first start that was recorded, even when a later run brings one with
    // an earlier time.
    first_update_.prepare(h_.db,
                          "UPDATE days SET first_start = ?2, "
                          "first_start_seq = ?3 "
                          "WHERE day = ?1 AND first_start_seq IS NULL",
                          f);
    // This has no such condition: the end recorded last replaces the one before, together with its
    // number.
    last_update_.prepare(
        h_.db,
        "UPDATE days SET last_end = ?2, last_end_seq = ?3 WHERE day = ?1", f);
    hour_upsert_.prepare(h_.db, history_parts::hour_upsert_sql(), f);
    // On a conflict first_seen and seq keep the values of the first recording; only the number of
    // lines grows and last_seen moves on.
    problem_upsert_.prepare(
        h_.db,
        "INSERT INTO problems(day, tool, message, lines, first_seen, "
        "last_seen, seq) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) "
        "ON CONFLICT(day, tool, message) DO UPDATE SET "
        "lines = vorlen_add(lines, excluded.lines), "
        "last_seen = excluded.last_seen",
        f);
    insecure_upsert_.prepare(
        h_.db,
        "INSERT INTO insecure_packets(day, node, packets, seq) "
        "VALUES (?1, ?2, ?3, ?4) ON CONFLICT(day, node) DO UPDATE SET "
        "packets = vorlen_add(packets, excluded.packets)",
        f);
    for (int t = 0; t < kTableCount; ++t) {
      const TableInHistory& h = in_history(static_cast<Table>(t));
      name_insert_[t].prepare(h_.db,
                              std::string("INSERT INTO ") + h.names + "(" +
                                  h.name +
                                  ") VALUES (?1) ON CONFLICT DO NOTHING",
                              f);
      name_select_[t].prepare(h_.db,
                              std::string("SELECT id FROM ") + h.names +
                                  " WHERE " + h.name + " = ?1",
                              f);
    }
    // Numbering goes on from the earlier runs, so whatever this run records first sorts after
    // everything they recorded.
    next_seq_ = h_.query_integer("SELECT next_seq FROM state WHERE id = 1");
  }

  void time(const PieceTime& t) override {
    // The flush must come before the day is changed, since it writes under the current one. A new
    // hour of the same day causes none. Stamps of 2026-11-30, 2026-12-01 and 2026-11-30 again
    // write the first day twice, and the second time adds to its rows.
    if (t.dated != dated_ || (t.dated && t.day.number() != day_)) {
      flush();
      dated_ = t.dated;
      day_ = t.dated ? t.day.number() : 0;
    }
    // Undated changes go to hour 0 of the day without a date.
    hour_ = t.dated ? t.hour : 0;
    // Set after the flush, which clears it. It makes the day get a row even when nothing is
    // counted on it.
    if (t.dated) stamped_ = true;
  }

  void count(Counter counter, int slot, std::int64_t amount) override {
    const int table = static_cast<int>(table_of(counter));
    std::vector<Cell>& cells = cells_[table];
    const auto at = static_cast<std::size_t>(slot);
    if (at >= cells.size()) cells.resize(at + 1);
    Cell& cell = cells[at];
    // The first change puts the name in order_, whatever its amount, so a name with a count of 0
    // is recorded too and keeps its place.
    if (!cell.touched) {
      cell.touched = true;
      order_.emplace_back(table, slot);
    }
    add_count(cell.amount[layout_of(counter).column], amount);
    // A negative column marks a counter that isn't kept by hour.
    const int column = static_cast<int>(layout_of(counter).time);
    if (column >= 0) {
      add_count(hours_[hour_][column], amount);
      hour_touched_[hour_] = true;
    }
  }

  void changes(const ChangeBatch& batch) override { hand_on(batch, *this); }

  void date(DateKind kind, std::string_view text) override {
    // The same rule as in the statements, within one day: the first start stays and the last end
    // is replaced. The first stays until the flush clears its mark.
    if (kind == DateKind::kFirst) {
      if (!has_first_) first_.assign(text);
      has_first_ = true;
    } else {
      last_.assign(text);
      has_last_ = true;
    }
  }

  // The index is the value of the Flag, and flush() writes 0, 1 and 2 as sqprv, tick and nef, so
  // the order of the enum must match.
  void flag(Flag f) override { flags_[static_cast<int>(f)] = true; }

  void problem(std::string_view line) override {
    // substr() throws when it starts beyond the end, so each start is held to the size of the
    // line; a short line gives empty parts.
    const std::string_view stamp = line.substr(
        std::min(kStampColumn, line.size()), history_parts::kStampWidth);
    std::string_view tool =
        line.substr(std::min(history_parts::kToolColumn, line.size()),
                    history_parts::kToolWidth);
    while (!tool.empty() && tool.back() == ' ') tool.remove_suffix(1);
    const std::string_view message =
        line.substr(std::min(history_parts::kProblemMessage, line.size()));
    char masked[kMaskedLongest];
    const std::size_t size = mask_message(tool, message, masked);
    // Tool and masked message are joined by a NUL, at which flush() splits them again. Lines that
    // differ only in what the mask hides share one entry.
    std::string key(tool);
    key += '\0';
    key.append(masked, size);
    auto [kind, added] = problems_.try_emplace(std::move(key));
    if (added) {
      // The number is taken when the kind is first met, while the names of the day get theirs in
      // flush().
      kind->second.seq = next_seq_++;
      kind->second.first.assign(stamp);
    }
    add_count(kind->second.lines, 1);
    kind->second.last.assign(stamp);
    // Every problem line has been counted by now. What follows counts, in addition, the node of an
    // insecure packet reported by SQSH.
    if (tool != "SQSH" || !message.starts_with(history_parts::kInsecure)) {
      return;
    }
    std::string_view node = message.substr(history_parts::kInsecure.size());
    // The node ends at the next space. Without one find() gives npos and the rest of the line is
    // taken; an empty node is left out.
    node = node.substr(0, node.find(' '));
    if (node.empty()) return;
    auto [packets, new_node] = insecure_.try_emplace(std::string(node));
    if (new_node) packets->second.seq = next_seq_++;
    add_count(packets->second.lines, 1);
  }

  // The changes are recorded by day.
  bool needs_times() const override { return true; }

  // Writes what the current day holds into the transaction.
  void flush() {
    // With nothing held this returns before a row is written or a number used, so flushing twice
    // does no harm. The hours need no test: a touched hour comes with a name in order_.
    const bool any_flag = flags_[0] || flags_[1] || flags_[2];
    if (order_.empty() && !any_flag && !has_first_ && !has_last_ &&
        !stamped_ && problems_.empty() && insecure_.empty()) {
      return;
    }
    const std::string day = history_sql::day_text(dated_, day_);
    // The row of the day must be written first, because the start and end below are UPDATEs and
    // would find nothing to change.
    day_upsert_.bind(1, day)
        .bind(2, stamped_ ? 1 : 0)
        .bind(3, flags_[0] ? 1 : 0)
        .bind(4, flags_[1] ? 1 : 0)
        .bind(5, flags_[2] ? 1 : 0)
        .run();
    if (has_first_) {
      // The start takes its number before the names of the day and the end after them. A number is
      // used even when the day already has a start, so gaps in the sequence are normal.
      first_update_.bind(1, day).bind(2, first_).bind(3, next_seq_++).run();
    }
    // The names in the order of their first change of the day, each with
    // its seq: the replay enters them in that order.
    for (const auto& [table, slot] : order_) {
      Cell& cell = cells_[table][static_cast<std::size_t>(slot)];
      // The amounts are copied into the gathered rows, so the cell can be emptied at once. The
      // rows themselves may reach the database only later, in DayRows::write().
      rows_.add(static_cast<Table>(table), name_id(table, slot), day,
                cell.amount, next_seq_++);
      cell = Cell{};
    }
    if (has_last_) {
      last_update_.bind(1, day).bind(2, last_).bind(3, next_seq_++).run();
    }
    for (int hour = 0; hour < 24; ++hour) {
      if (!hour_touched_[hour]) continue;
      hour_upsert_.bind(1, day).bind(2, hour);
      for (int i = 0; i < kTimeColumnCount; ++i) {
        hour_upsert_.bind(3 + i, hours_[hour][i]);
      }
      hour_upsert_.run();
      for (std::int64_t& v : hours_[hour]) v = 0;
      hour_touched_[hour] = false;
    }
    // The map runs in the order of its keys, not of the log; the seq in each entry is what keeps
    // the order of meeting.
    for (const auto& [key, kind] : problems_) {
      const std::size_t zero = key.find('\0');
      problem_upsert_.bind(1, day)
          .bind(2, std::string_view(key).substr(0, zero))
          .bind(3, std::string_view(key).substr(zero + 1))
          .bind(4, kind.lines)
          .bind(5, kind.first)
          .bind(6, kind.last)
          .bind(7, kind.seq)
          .run();
    }
    for (const auto& [node, packets] : insecure_) {
      insecure_upsert_.bind(1, day)
          .bind(2, node)
          .bind(3, packets.lines)
          .bind(4, packets.seq)
          .run();
    }
    // The cells and hours were emptied as they were written; the rest is cleared here, so the next
    // day starts with nothing of this one.
    problems_.clear();
    insecure_.clear();
    order_.clear();
    flags_[0] = flags_[1] = flags_[2] = false;
    has_first_ = has_last_ = stamped_ = false;
    // Called, when set, after each day that had something to write. The counts of its names may
    // still be waiting in rows_ then.
    if (history_faults::at_point != nullptr) history_faults::at_point("day");
  }

  std::int64_t next_seq() const { return next_seq_; }
  // flush() leaves the last names gathered in rows_, so this has to follow the last flush of the
  // run.
  void write_rows() { rows_.write(); }

 private:
  // The amounts stand by the column of the counter within its table. `touched` tells that the name
  // is already in order_ for the current day.
  struct Cell {
    std::int64_t amount[kMostCountersOfTable] = {};
    bool touched = false;
  };
  // Serves both maps: for an insecure node `lines` is the number of packets, and `first` and
  // `last` stay empty.
  struct Kind {
    std::int64_t lines = 0;
    std::int64_t seq = 0;
    std::string first, last;
  };

  // The key of the name at `slot` of `table`, entered on first need; kept
  // for the run, as slots never change.
  std::int64_t name_id(int table, int slot) {
    std::vector<std::int64_t>& ids = name_ids_[table];
    const auto at = static_cast<std::size_t>(slot);
    if (at >= ids.size()) ids.resize(at + 1, 0);
    // 0 stands for a slot whose key hasn't been looked up yet, so each name costs its two queries
    // once a run, however many days it appears on.
    if (ids[at] != 0) return ids[at];
    const std::string_view name = name_in(static_cast<Table>(table), slot);
    name_insert_[table].bind(1, name).run();
    name_select_[table].bind(1, name);
    if (!name_select_[table].step()) h_.not_a_history();
    ids[at] = name_select_[table].integer(0);
    // A SQLite statement that has stopped on a row stays active until it is reset; the key is read
    // before that.
    name_select_[table].reset();
    return ids[at];
  }

  History::Impl& h_;
  history_parts::DayRows rows_;
  Statement day_upsert_, first_update_, last_update_, hour_upsert_,
      problem_upsert_, insecure_upsert_;
  Statement name_insert_[kTableCount], name_select_[kTableCount];
  std::vector<std::int64_t> name_ids_[kTableCount];

  // The current day, undated before any stamp of the run.
  bool dated_ = false;
  // 0 when undated, so the number says nothing without dated_ beside it.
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
  // Its problem kinds (tool, NUL, masked message) and insecure nodes.
  std::map<std::string, Kind> problems_;
  std::map<std::string, Kind> insecure_;
  std::int64_t next_seq_ = 1;
};

// The runs of the logs recorded, by digest. Every change is made in the
// run's transaction at once, so the run's later lookups see it.
class Runs final : public RecordedRuns {
 public:
  explicit Runs(History::Impl& history) : h_(history) {
    const std::string& f = h_.failure;
    // read() takes the columns by position, so their order here and the indexes there must change
    // together.
    const char* columns =
        "SELECT id, first_line, head, keyed, lines, last_line, tail FROM runs ";
    by_key_.prepare(h_.db,
                    std::string(columns) +
                        "WHERE first_line = ?1 AND keyed ORDER BY lines DESC "
                        "LIMIT 1",
                    f);
    by_head_.prepare(h_.db,
                     std::string(columns) +
                         "WHERE first_line = ?1 AND head AND NOT keyed "
                         "ORDER BY lines DESC LIMIT 1",
                     f);
    by_last_.prepare(h_.db, std::string(columns) + "WHERE last_line = ?1", f);
    by_id_.prepare(h_.db, std::string(columns) + "WHERE id = ?1", f);
    // Runs ahead of the statements on text_marks, because SQLite looks up a statement's tables
    // when it is prepared and fails on a missing one.
    h_.exec(history_sql::text_marks_sql());
    mark_select_.prepare(h_.db,
                         "SELECT recorded, last_line, tail, run, run_lines "
                         "FROM text_marks WHERE first_line = ?1",
                         f);
    mark_insert_.prepare(h_.db,
                         "INSERT OR REPLACE INTO text_marks(first_line, "
                         "recorded, last_line, tail, run, run_lines) "
                         "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                         f);
    any_last_.prepare(h_.db, "SELECT 1 FROM runs WHERE last_line = ?1", f);
    insert_.prepare(h_.db,
                    "INSERT INTO runs(first_line, head, keyed, lines, "
                    "last_line, tail) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                    f);
    // A run that is carried on changes only where it ends; its first line and its two marks stay
    // as inserted.
    update_.prepare(h_.db,
                    "UPDATE runs SET lines = ?2, last_line = ?3, tail = ?4 "
                    "WHERE id = ?1",
                    f);
    gzip_select_.prepare(
        h_.db, "SELECT 1 FROM gzip_files WHERE size = ?1 AND trailer = ?2", f);
    gzip_insert_.prepare(
        h_.db, "INSERT OR IGNORE INTO gzip_files(size, trailer) VALUES (?1, ?2)",
        f);
    // Loaded once, so that begins_a_run() can be asked for each line of a log without a query.
    Statement heads(h_.db, "SELECT first_line FROM runs WHERE head AND keyed",
                    f);
    while (heads.step()) heads_.insert(static_cast<std::uint64_t>(heads.integer(0)));
  }

  std::optional<RecordedRun> run(std::uint64_t key) override {
    // SQLite's integers are signed, so digests are cast on the way in and out. The cast keeps the
    // bits: 2^64 - 1 is stored as -1 and read back as it was. Of several runs with this first
    // line, the one with the most lines is returned.
    return one_run(by_key_, static_cast<std::int64_t>(key));
  }

  std::optional<RecordedRun> unstamped_head(std::uint64_t key) override {
    return one_run(by_head_, static_cast<std::int64_t>(key));
  }

  bool begins_a_run(std::uint64_t key) override {
    return !heads_.empty() && heads_.count(key) != 0;
  }

  bool ends_a_run(std::uint64_t last) override {
    any_last_.bind(1, static_cast<std::int64_t>(last));
    const bool found = any_last_.step();
    // Needed only when a row was found: the query stops there, and not at its end.
    if (found) any_last_.reset();
    return found;
  }

  // Different runs may end in the same line, so all of them are returned, in no set order; the
  // caller has to choose.
  std::vector<RecordedRun> runs_ending(std::uint64_t last) override {
    std::vector<RecordedRun> runs;
    by_last_.bind(1, static_cast<std::int64_t>(last));
    while (by_last_.step()) runs.push_back(read(by_last_));
    return runs;
  }

  std::int64_t keep(const RecordedRun& run) override {
    unsigned char tail[8 * kTailLines];
    const std::size_t tail_size = pack_tail(run.tail, run.tail_count, tail);
    // An id of 0 means a run not yet in the table. A run read from it carries its id, so keeping
    // it again updates that row and returns the same id.
    if (run.id != 0) {
      update_.bind(1, run.id)
          .bind(2, static_cast<std::int64_t>(run.lines))
          .bind(3, static_cast<std::int64_t>(run.last))
          .bind_blob(4, tail, tail_size)
          .run();
      return run.id;
    }
    insert_.bind(1, static_cast<std::int64_t>(run.key))
        .bind(2, run.head ? 1 : 0)
        .bind(3, run.keyed ? 1 : 0)
        .bind(4, static_cast<std::int64_t>(run.lines))
        .bind(5, static_cast<std::int64_t>(run.last))
        .bind_blob(6, tail, tail_size)
        .run();
    // Keeps the set in step with the table, so a run kept now is also seen by begins_a_run() later
    // in this run.
    if (run.head && run.keyed) heads_.insert(run.key);
    // Read straight after the insert, before another one on this connection can change it.
    return sqlite3_last_insert_rowid(h_.db);
  }

  std::optional<RecordedRun> run_with_id(std::int64_t id) override {
    return one_run(by_id_, id);
  }

  std::optional<TextMark> text_mark(std::uint64_t key) override {
    mark_select_.bind(1, static_cast<std::int64_t>(key));
    std::optional<TextMark> found;
    if (mark_select_.step()) {
      TextMark mark;
      mark.key = key;
      mark.end = static_cast<std::uint64_t>(mark_select_.integer(0));
      mark.last = static_cast<std::uint64_t>(mark_select_.integer(1));
      mark.tail_count = unpack_tail(mark_select_.bytes(2), mark.tail);
      mark.run = mark_select_.integer(3);
      mark.lines = static_cast<std::uint64_t>(mark_select_.integer(4));
      found = mark;
      mark_select_.reset();
    }
    return found;
  }

  void keep_text_mark(const TextMark& mark) override {
    unsigned char tail[8 * kTailLines];
    // The buffer has room for kTailLines digests, so the tail count must not be above that.
    const std::size_t tail_size = pack_tail(mark.tail, mark.tail_count, tail);
    mark_insert_.bind(1, static_cast<std::int64_t>(mark.key))
        .bind(2, static_cast<std::int64_t>(mark.end))
        .bind(3, static_cast<std::int64_t>(mark.last))
        .bind_blob(4, tail, tail_size)
        .bind(5, mark.run)
        .bind(6, static_cast<std::int64_t>(mark.lines))
        .run();
  }

  bool gzip_recorded(const GzipMark& mark) override {
    gzip_select_.bind(1, static_cast<std::int64_t>(mark.size))
        .bind_blob(2, mark.trailer, sizeof mark.trailer);
    // Size and trailer must both match; files of one size with different trailers are told apart.
    const bool found = gzip_select_.step();
    if (found) gzip_select_.reset();
    return found;
  }

  void keep_gzip(const GzipMark& mark) override {
    gzip_insert_.bind(1, static_cast<std::int64_t>(mark.size))
        .bind_blob(2, mark.trailer, sizeof mark.trailer)
        .run();
  }

  std::uint64_t legacy_recorded(std::string_view head) override {
    // Without an upgrade in this run there are no such texts to ask for, and 0 says that nothing
    // was recorded.
    if (!h_.legacy_texts) return 0;
    // Of the texts whose first bytes begin `head`, the one recorded
    // furthest, as schema 1 knew its logs.
    Statement texts(h_.db, "SELECT head, recorded FROM legacy_texts",
                    h_.failure);
    std::uint64_t best = 0;
    while (texts.step()) {
      const std::string_view kept = texts.bytes(0);
      // The whole of the kept bytes must begin `head`: "abc" matches "abcdef", but not "ab", which
      // is too short to tell.
      if (kept.size() > head.size() || head.substr(0, kept.size()) != kept) {
        continue;
      }
      best = std::max(best, static_cast<std::uint64_t>(texts.integer(1)));
    }
    return best;
  }

 private:
  static RecordedRun read(const Statement& row) {
    RecordedRun run;
    run.id = row.integer(0);
    run.key = static_cast<std::uint64_t>(row.integer(1));
    run.head = row.integer(2) != 0;
    run.keyed = row.integer(3) != 0;
    run.lines = static_cast<std::uint64_t>(row.integer(4));
    run.last = static_cast<std::uint64_t>(row.integer(5));
    run.tail_count = unpack_tail(row.bytes(6), run.tail);
    return run;
  }

  // The run the statement `s` finds for `value`, if any.
  static std::optional<RecordedRun> one_run(Statement& s, std::int64_t value) {
    s.bind(1, value);
    std::optional<RecordedRun> found;
    if (s.step()) {
      // The row is read before the reset, as the bytes of its tail belong to the statement. The
      // result holds copies.
      found = read(s);
      s.reset();
    }
    return found;
  }

  // A run's or a mark's tail of digests as the blob that keeps it, and
  // back: its size, and the number of digests read.
  static std::size_t pack_tail(const std::uint64_t* tail, int count,
                               unsigned char* into) {
    // Eight bytes a digest: a tail of 2 makes 16 bytes, and an empty one leaves the buffer
    // untouched.
    const std::size_t size = 8 * static_cast<std::size_t>(count);
    if (size > 0) std::memcpy(into, tail, size);
    return size;
  }
  static int unpack_tail(std::string_view blob, std::uint64_t* tail) {
    // Whole digests only: 20 bytes would give 2. The cap keeps a longer blob within the caller's
    // array.
    const int count =
        static_cast<int>(std::min<std::size_t>(blob.size() / 8, kTailLines));
    // An empty blob may come without bytes at all.
    if (count > 0) {
      std::memcpy(tail, blob.data(), 8 * static_cast<std::size_t>(count));
    }
    return count;
  }

  History::Impl& h_;
  Statement by_key_, by_head_, by_last_, by_id_, mark_select_, mark_insert_,
      any_last_, insert_, update_, gzip_select_,
      gzip_insert_;
  // First lines of the runs that are both head and keyed.
  std::unordered_set<std::uint64_t> heads_;
};

namespace history_parts {

// Made once for each history and then returned again, since it holds the day being gathered and
// the next number. Making it already reads the database.
ChangeListener& recorder_of(History::Impl& history) {
  if (!history.recorder) history.recorder = std::make_unique<Recorder>(history);
  return *history.recorder;
}

RecordedRuns& runs_of(History::Impl& history) {
  if (!history.runs) history.runs = std::make_unique<Runs>(history);
  return *history.runs;
}

std::int64_t flush_recorder(History::Impl& history) {
  // The cast holds because recorder_of() makes nothing but a Recorder.
  auto& recorder = static_cast<Recorder&>(recorder_of(history));
  recorder.flush();
  // The order matters: flush() moves the current day into the gathered rows, write_rows() sends
  // them to the database, and the number is read last because the flush uses some up. With nothing
  // recorded, the number comes back as it was stored.
  recorder.write_rows();
  return recorder.next_seq();
}

}  // namespace history_parts

}  // namespace vorlen

// The history's replay: chosen days read back into a fresh store, as a
// reading of their recorded lines, in the order they were recorded, fills
// it.

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "history/impl.h"
#include "history/parts.h"
#include "problems/problems.h"
#include "store/store.h"

namespace vorlen::history_parts {

using history_sql::in_history;
using history_sql::Statement;
using history_sql::TableInHistory;

namespace {

// Whether the months' rows and the kept first days equal what the rows of
// days give: until a count below 0 or a day without a month was recorded.
bool months_exact(History::Impl& history) {
  return history.query_integer(
             "SELECT months_exact FROM state WHERE id = 1") != 0;
}

class Replay {
 public:
  Replay(History::Impl& history, const HistoryDays& days)
      : h_(history),
        all_(!days.since && !days.until),
        since_day_(days.since),
        until_day_(days.until) {
    // The undated lines (day '') come only with every day.
    since_ = days.since ? days.since->iso() : std::string("0");
    until_ = days.until ? days.until->iso() : std::string("\x7f");
    where_ = all_ ? std::string(" 1 ")
                  : std::string(" day <> '' AND day >= ?1 AND day < ?2 ");
  }

  // Warns when the days hold no recorded day: the history holds none at
  // all, or none in the period.
  void warn_when_empty() {
    if (h_.query_integer("SELECT EXISTS (SELECT 1 FROM days)") == 0) {
      std::fputs("vorlen: the history holds no recorded day\n", stderr);
      return;
    }
    if (all_) return;
    Statement in_period;
    prepare(in_period, "SELECT 1 FROM days WHERE" + where_ + "LIMIT 1");
    if (in_period.step()) {
      in_period.reset();
      return;
    }
    std::fputs("vorlen: no recorded day lies in the period\n", stderr);
  }

  // The names of each table and their counts, entered in the order of
  // their first recorded change among the days, as a reading of those
  // changes enters them. Whole months come from the months' rows, the
  // days around them from the days' rows.
  void names(StatCounters& counters) {
    const std::vector<Piece> pieces = this->pieces();
    for (const TableLayout& t : kTables) {
      const TableInHistory& h = in_history(t.table);
      Counter of[kMostCountersOfTable];
      const int n = counters_of(t.table, of);
      std::string sums, columns;
      for (int i = 0; i < n; ++i) {
        const std::string c = layout_of(of[i]).history;
        sums += ", vorlen_sum(d." + c + ")";
        columns += ", d." + c;
      }
      struct Name {
        bool named = false;
        std::string text;
        std::int64_t seq;
        std::int64_t counts[kMostCountersOfTable];
      };
      std::vector<Name> names;
      std::unordered_map<std::int64_t, std::size_t> index;
      for (const Piece& piece : pieces) {
        // Rows of the key, the seq and the counts, then (days) the name.
        // Days: each name's range of days by the key (name, day), which on
        // a year of a hub's history took a tenth of the time of gathering
        // the days' rows by their day and grouping them by name. Months:
        // the range of months by the key (month, name), added up here,
        // which takes a third of the time of SQLite's grouping by name.
        Statement rows;
        if (piece.months) {
          rows.prepare(h_.db,
                       std::string("SELECT d.") + h.key + ", d.seq" + columns +
                           " FROM " + h.months +
                           " d WHERE d.month >= ?1 AND d.month < ?2",
                       h_.failure);
        } else {
          rows.prepare(h_.db,
                       std::string("SELECT n.id, min(d.seq)") + sums + ", n." +
                           h.name + " FROM " + h.names + " n CROSS JOIN " +
                           h.days + " d ON d." + h.key +
                           " = n.id AND d.day >= ?1 AND d.day < ?2 GROUP BY "
                           "n.id",
                       h_.failure);
        }
        rows.bind(1, piece.from).bind(2, piece.to);
        while (rows.step()) {
          const auto [at, added] =
              index.try_emplace(rows.integer(0), names.size());
          if (added) names.emplace_back().seq = rows.integer(1);
          Name& name = names[at->second];
          if (!piece.months && !name.named) {
            name.text.assign(rows.bytes(2 + n));
            name.named = true;
          }
          if (added) {
            for (int i = 0; i < n; ++i) name.counts[i] = rows.integer(2 + i);
            continue;
          }
          // Without a count below 0, the sums of saturated sums are the
          // saturated sum in any order.
          name.seq = std::min(name.seq, rows.integer(1));
          for (int i = 0; i < n; ++i) {
            add_count(name.counts[i], rows.integer(2 + i));
          }
        }
      }
      // The texts of the names met in months alone, from one reading of
      // the names (a year of a hub's areas took 2 ms a name at a time).
      std::size_t unnamed = 0;
      for (const Name& name : names) unnamed += name.named ? 0 : 1;
      if (unnamed > 0) {
        Statement texts(h_.db,
                        std::string("SELECT id, ") + h.name + " FROM " +
                            h.names,
                        h_.failure);
        while (unnamed > 0 && texts.step()) {
          const auto at = index.find(texts.integer(0));
          if (at == index.end() || names[at->second].named) continue;
          names[at->second].text.assign(texts.bytes(1));
          names[at->second].named = true;
          --unnamed;
        }
        if (unnamed > 0) h_.not_a_history();
      }
      std::sort(names.begin(), names.end(),
                [](const Name& a, const Name& b) { return a.seq < b.seq; });
      for (const Name& name : names) {
        const int slot = enter_in(t.table, name.text);
        for (int i = 0; i < n; ++i) {
          apply_count(counters, of[i], slot, name.counts[i]);
        }
      }
    }
  }

  // The report's dates (the first run start and the last run end recorded
  // among the days) and the tools' flags. With `times`, each date is told
  // at the time of its day, so that a listener knows the date's year, and
  // the time is then undated again, as the hours begin.
  void dates_and_flags(StatCounters& counters, ChangeListener* times) {
    Statement first, last, flags;
    const auto tell = [&](DateKind kind, Statement& row) {
      apply_date(counters, kind, row.bytes(0));
      if (times == nullptr) return;
      if (const std::optional<Day> day = Day::parse(row.bytes(1))) {
        PieceTime t;
        t.dated = true;
        t.day = *day;
        times->time(t);
      }
      times->date(kind, row.bytes(0));
      times->time(PieceTime());
    };
    prepare(first, "SELECT first_start, day FROM days WHERE" + where_ +
                       "AND first_start_seq IS NOT NULL "
                       "ORDER BY first_start_seq LIMIT 1");
    if (first.step()) {
      tell(DateKind::kFirst, first);
      first.reset();
    }
    prepare(last, "SELECT last_end, day FROM days WHERE" + where_ +
                      "AND last_end_seq IS NOT NULL "
                      "ORDER BY last_end_seq DESC LIMIT 1");
    if (last.step()) {
      tell(DateKind::kLast, last);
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
      columns += std::string(", ") + history_sql::hour_column(k);
      zeros += ", 0";
    }
    prepare(hours, "SELECT day, hour" + columns + " FROM hours WHERE" +
                       where_ + "UNION ALL SELECT day, -1" + zeros +
                       " FROM days WHERE" + where_ +
                       "AND stamped ORDER BY 1, 2");
    PieceTime now;
    while (hours.step()) {
      const std::int64_t hour = hours.integer(1);
      PieceTime t;
      if (const std::optional<Day> day = Day::parse(hours.bytes(0))) {
        t.dated = true;
        t.day = *day;
        t.hour = hour < 0 ? 0 : static_cast<int>(hour);
      }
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

  // The problem kinds and insecure nodes of the days, each with its lines
  // added up and its first and last stamps, in the order of their first
  // line.
  void problems(ProblemLines& lines) {
    struct Kind {
      std::int64_t seq = INT64_MAX;
      std::int64_t lines = 0;
      std::string first, last;
    };
    std::map<std::pair<std::string, std::string>, Kind> kinds;
    Statement rows;
    prepare(rows, "SELECT tool, message, lines, first_seen, last_seen, seq "
                  "FROM problems WHERE" +
                      where_ + "ORDER BY day");
    while (rows.step()) {
      Kind& kind = kinds[{std::string(rows.bytes(0)), std::string(rows.bytes(1))}];
      if (rows.integer(5) < kind.seq) {
        kind.seq = rows.integer(5);
        kind.first.assign(rows.bytes(3));
      }
      add_count(kind.lines, rows.integer(2));
      kind.last.assign(rows.bytes(4));
    }
    std::vector<std::pair<std::int64_t, const std::pair<std::string, std::string>*>> order;
    for (const auto& [key, kind] : kinds) order.emplace_back(kind.seq, &key);
    std::sort(order.begin(), order.end());
    for (const auto& [seq, key] : order) {
      const Kind& kind = kinds.at(*key);
      lines.add_kind(key->first, key->second, kind.lines, kind.first,
                     kind.last);
    }
    Statement nodes;
    prepare(nodes, "SELECT node, vorlen_sum(packets), min(seq) FROM "
                   "insecure_packets WHERE" +
                       where_ + "GROUP BY node ORDER BY 3");
    while (nodes.step()) lines.add_insecure(nodes.bytes(0), nodes.integer(1));
  }

 private:
  void prepare(Statement& s, const std::string& sql) {
    s.prepare(h_.db, sql, h_.failure);
    if (!all_) s.bind(1, since_).bind(2, until_);
  }

  // A range of rows of the names' tables: days (or months) from `from`
  // up to, not including, `to`.
  struct Piece {
    bool months;
    std::string from, to;
  };
  // The pieces that hold the chosen days once each: the whole months
  // among them from the months' rows, where those are exact.
  std::vector<Piece> pieces() const {
    const bool by_months = months_exact(h_);
    // Every day: the undated lines ('' sorts before every day) and every
    // month; or every day text there is.
    if (all_) {
      if (!by_months) return {{false, "", "\x7f"}};
      return {{false, "", "0"}, {true, "0", "\x7f"}};
    }
    // The first whole month at or after the first day, and the month of
    // the day after the last: the months between them are whole.
    std::string first = "0", end = "\x7f";
    if (since_day_) {
      Day::Civil c = since_day_->civil();
      if (c.mday != 1) {
        c.year += c.month / 12;
        c.month = c.month % 12 + 1;
      }
      first = Day::of(c.year, c.month, 1).iso();
    }
    if (until_day_) end = until_day_->iso();
    const std::string_view first_month = history_sql::month_of(first);
    const std::string_view end_month = history_sql::month_of(end);
    const bool whole_months =
        by_months && (first == "0" || !first_month.empty()) &&
        (end == "\x7f" || !end_month.empty());
    const std::string from =
        first == "0" ? first : std::string(first_month);
    const std::string to = end == "\x7f" ? end : std::string(end_month);
    if (!whole_months || from >= to) return {{false, since_, until_}};
    std::vector<Piece> pieces;
    if (since_day_ && since_ < first) pieces.push_back({false, since_, first});
    pieces.push_back({true, from, to});
    if (until_day_ && to + "-01" < until_) {
      pieces.push_back({false, to + "-01", until_});
    }
    return pieces;
  }

  History::Impl& h_;
  bool all_;
  std::optional<Day> since_day_, until_day_;
  std::string since_, until_;
  std::string where_;
};

}  // namespace

void replay(History::Impl& history, const HistoryDays& days,
            StatCounters& counters, ChangeListener* times,
            ProblemLines* problems) {
  Replay replay(history, days);
  replay.warn_when_empty();
  replay.names(counters);
  replay.dates_and_flags(counters, times);
  if (times != nullptr) replay.hours(*times);
  if (problems != nullptr) replay.problems(*problems);
}

void each_day_count(History::Impl& history, const History::CounterDays& counter,
                    const History::ActivitySpan& span) {
  const TableInHistory& h = in_history(table_of(counter.counter));
  History::DayCounts& counts = *counter.counts;
  const std::string c = std::string("d.") + layout_of(counter.counter).history;
  // Name by name, each name's days by the key (name, day) of its rows:
  // a few rows a name, together on disk, where the index of days would
  // fetch each row apart (three times as long on a year of a hub's areas).
  const std::string name = std::string("n.") + h.name;
  const std::string from = std::string(" FROM ") + h.names + " n CROSS JOIN " +
                           h.days + " d ON d." + h.key + " = n.id";
  const std::string first = span.first.iso();
  const std::string week = span.week.iso();
  const std::string last = span.last.iso();
  const auto day_of = [](std::string_view text) { return Day::parse(text); };

  // The span's rows with a count, each name's in the order of its days:
  // those before the last week (the whole span for a counter summed whole)
  // summed here, those of the last week told day by day. One range a name,
  // where a sum in SQL and the last week apart took two, and twice the
  // time on a month of a hub's areas.
  struct Name {
    std::int64_t id;
    std::string text;
    // A day of the span with a count above 0: the name's last such day is
    // in the span, whatever days before it hold.
    bool active = false;
    bool summed = false;
    std::int64_t total = 0;
    std::int64_t days = 0;
    std::string first, last;  // of the days with a count above 0
  };
  struct WeekDay {
    std::size_t name;
    std::string day;
    std::int64_t count;
  };
  std::vector<Name> names;
  std::vector<WeekDay> week_days;
  Statement rows;
  rows.prepare(history.db,
               "SELECT n.id, " + name + ", d.day, " + c + from +
                   " WHERE d.day >= ?1 AND d.day <= ?2 AND " + c + " <> 0",
               history.failure);
  rows.bind(1, first).bind(2, last);
  while (rows.step()) {
    if (names.empty() || rows.integer(0) != names.back().id) {
      Name& added = names.emplace_back();
      added.id = rows.integer(0);
      added.text.assign(rows.bytes(1));
    }
    Name& n = names.back();
    const std::string_view day = rows.bytes(2);
    const std::int64_t count = rows.integer(3);
    if (count > 0) n.active = true;
    if (!counter.whole && day >= week) {
      week_days.push_back({names.size() - 1, std::string(day), count});
      continue;
    }
    n.summed = true;
    add_count(n.total, count);
    if (count <= 0) continue;
    ++n.days;
    if (n.first.empty() || day < n.first) n.first.assign(day);
    if (n.last.empty() || day > n.last) n.last.assign(day);
  }
  for (const Name& n : names) {
    if (n.summed) {
      counts.sums(n.text, n.total, n.days, day_of(n.first), day_of(n.last));
    }
  }
  for (const WeekDay& row : week_days) {
    counts.day(names[row.name].text, day_of(row.day), row.count);
  }
  std::vector<std::int64_t> active;
  for (const Name& n : names) {
    if (n.active) active.push_back(n.id);
  }
  std::sort(active.begin(), active.end());

  // The undated lines, when in the span.
  if (span.undated) {
    Statement undated;
    undated.prepare(history.db,
                    "SELECT " + name + ", " + c + from + " WHERE " + c +
                        " <> 0 AND d.day = ''",
                    history.failure);
    while (undated.step()) {
      counts.day(undated.bytes(0), std::nullopt, undated.integer(1));
    }
  }

  // Before the span: each name's first day with a count above 0, and the
  // last one of a name without such a day in the span, found by the key
  // (name, day) of the rows: a look-up each. The first days are kept
  // apart for some counters, and are those while no count is below 0.
  if (counter.whole) return;
  // The rows of the name whose key is `key` with a count above 0 before
  // the span, by day.
  const auto before = [&](const char* key) {
    return std::string(" FROM ") + h.days + " d WHERE d." + h.key + " = " +
           key + " AND " + c +
           " > 0 AND d.day <> '' AND d.day < ?1 ORDER BY d.day";
  };
  const bool kept =
      history_sql::keeps_first_day(counter.counter) && months_exact(history);
  Statement earlier, latest;
  if (kept) {
    earlier.prepare(history.db,
                    "SELECT n.id, " + name + ", f.day FROM first_days f JOIN " +
                        h.names +
                        " n ON n.id = f.name WHERE f.counter = ?2 AND "
                        "f.day < ?1 ORDER BY f.name",
                    history.failure);
    earlier.bind(2, history_sql::first_day_key(counter.counter));
  } else {
    earlier.prepare(history.db,
                    "SELECT n.id, " + name + ", (SELECT d.day" +
                        before("n.id") + " LIMIT 1) FROM " + h.names + " n",
                    history.failure);
  }
  latest.prepare(history.db, "SELECT d.day" + before("?2") + " DESC LIMIT 1",
                 history.failure);
  earlier.bind(1, first);
  while (earlier.step()) {
    if (earlier.is_null(2)) continue;
    std::optional<Day> last;
    const std::int64_t id = earlier.integer(0);
    if (!std::binary_search(active.begin(), active.end(), id)) {
      latest.bind(1, first).bind(2, id);
      if (latest.step()) {
        last = day_of(latest.bytes(0));
        latest.reset();
      }
    }
    counts.before(earlier.bytes(1), day_of(earlier.bytes(2)), last);
  }
}

std::optional<History::StampedDays> stamped_days(History::Impl& history,
                                                 const HistoryDays& days) {
  Statement span;
  span.prepare(history.db,
               "SELECT min(day), max(day), (SELECT min(day) FROM days WHERE "
               "stamped AND day <> '') FROM days WHERE stamped AND day <> '' "
               "AND day >= ?1 AND day < ?2",
               history.failure);
  span.bind(1, days.since ? days.since->iso() : std::string("0"))
      .bind(2, days.until ? days.until->iso() : std::string("\x7f"));
  std::optional<History::StampedDays> result;
  if (span.step()) {
    const std::optional<Day> first = Day::parse(span.bytes(0));
    const std::optional<Day> last = Day::parse(span.bytes(1));
    const std::optional<Day> recorded = Day::parse(span.bytes(2));
    if (first && last && recorded) result = {*first, *last, *recorded};
    span.reset();
  }
  return result;
}

}  // namespace vorlen::history_parts

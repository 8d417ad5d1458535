/*
 * Records scripted changes into real SQLite histories in temporary directories and checks what
 * comes back. The main comparison has two paths: record() drives the history's recorder and
 * commits, and replay_days() reads the file back into a report, while read_days() builds the
 * expected report straight from the same changes. Both paths work through the one global store, so
 * each resets it before entering names and returns its report as a finished string. Other tests
 * check which files are refused, how a replay meets the table limits, and how runs of logs are
 * found again by digest.
 */
#include "history/history.h"

#include <sqlite3.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/fatal.h"
#include "store/store.h"
#include "test_util.h"

namespace vorlen {
namespace {

using testing::fatal_message_of;
using testing::report_of;
using testing::ScopedTempDir;

// Binary mode keeps the bytes as they are on disk. A file that can't be opened gives an empty
// string, so the caller must find out by other means whether it exists.
std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// A failed ASSERT returns from this helper alone, and the calling test goes on. The helper is void
// because ASSERT needs that.
void sql(const std::string& path, const char* text) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, text, nullptr, nullptr, nullptr), SQLITE_OK)
      << sqlite3_errmsg(db);
  sqlite3_close(db);
}

// Each row must fail in the constructor alone, with the exact message, and leave the path as it
// was: absent if it was absent, otherwise with the same bytes. Rows come in record and report form
// because the two uses open a file differently.
TEST(HistoryTest, RefusesWhatIsNotItsHistoryAndLeavesItUnchanged) {
  ScopedTempDir dir;
  const std::string history = dir.path() + "/h.db";
  { History(history, History::Use::kRecord).commit(); }
  const std::string text = dir.write("text", "02 Dec 10:00:00 SQSH Begin\n");
  const std::string other = dir.path() + "/other.db";
  // A valid SQLite database with a table of its own: unlike the text file, it can be told from a
  // history only by its schema.
  sql(other, "CREATE TABLE t(x); INSERT INTO t VALUES (1);");
  const std::string newer = dir.path() + "/newer.db";
  { History(newer, History::Use::kRecord).commit(); }
  // The file is a real history in all but its version, so the number 3 alone must cause the
  // refusal.
  sql(newer, "PRAGMA user_version = 3;");
  const std::string missing = dir.path() + "/missing.db";

  struct Row {
    const char* name;
    std::string path;
    History::Use use;
    std::string message;
  } rows[] = {
      {"missing, report", missing, History::Use::kReport,
       "unable to open history " + missing + ": No such file or directory\n"},
      {"missing directory", dir.path() + "/no/h.db", History::Use::kRecord,
       "unable to open history " + dir.path() +
           "/no/h.db: No such file or directory\n"},
      {"text, record", text, History::Use::kRecord,
       "unable to use history " + text + ": not a vorlen history\n"},
      {"text, report", text, History::Use::kReport,
       "unable to use history " + text + ": not a vorlen history\n"},
      {"other database", other, History::Use::kRecord,
       "unable to use history " + other + ": not a vorlen history\n"},
      {"other database, report", other, History::Use::kReport,
       "unable to use history " + other + ": not a vorlen history\n"},
      {"newer schema", newer, History::Use::kRecord,
       "unable to use history " + newer +
           ": made by a newer vorlen (schema 3; this one knows 2)\n"},
      {"newer schema, report", newer, History::Use::kReport,
       "unable to use history " + newer +
           ": made by a newer vorlen (schema 3; this one knows 2)\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    struct stat before_info;
    // Noted before the attempt, so that a constructor that creates a file at a missing path is
    // caught by the comparison afterwards.
    const bool existed = ::stat(row.path.c_str(), &before_info) == 0;
    const std::string before = existed ? file_bytes(row.path) : "";
    EXPECT_EQ(fatal_message_of([&] { History(row.path, row.use); }),
              row.message);
    struct stat after_info;
    EXPECT_EQ(::stat(row.path.c_str(), &after_info) == 0, existed);
    if (existed) {
      EXPECT_EQ(file_bytes(row.path), before);
    }
  }
  // Its own history opens for both.
  History(history, History::Use::kReport);
}

// A change as the reader gives it, under the day of its line.
struct Change {
  // The kind decides which of the other fields are read; the rest keep their defaults.
  enum Kind { kTime, kCount, kDate, kFlag } kind = kTime;
  std::string day = {};  // for kTime: "YYYY-MM-DD HH", or "" for undated
  Counter counter = Counter::kAreeToss;
  // The counted name for kCount, but the text of the stamp for kDate, where date() puts it.
  std::string name = {};
  std::int64_t amount = 0;
  DateKind date = DateKind::kFirst;
  Flag flag = Flag::kSqprv;
};

// The hour given here holds for the changes that follow in the list, up to the next at().
Change at(const std::string& day) {
  Change c;
  c.kind = Change::kTime;
  c.day = day;
  return c;
}
Change add(Counter counter, const std::string& name, std::int64_t amount) {
  Change c;
  c.kind = Change::kCount;
  c.counter = counter;
  c.name = name;
  c.amount = amount;
  return c;
}
Change date(DateKind kind, const std::string& text) {
  Change c;
  c.kind = Change::kDate;
  c.date = kind;
  c.name = text;
  return c;
}
Change raise(Flag f) {
  Change c;
  c.kind = Change::kFlag;
  c.flag = f;
  return c;
}

// "2026-11-30 23" gives the day from its first 10 characters and hour 23 from the two at offset
// 11. The parsed day is used without a check, so a text that isn't empty must hold a valid date.
PieceTime time_of(const std::string& day) {
  PieceTime t;
  if (day.empty()) return t;
  t.dated = true;
  t.day = *Day::parse(day.substr(0, 10));
  t.hour = std::stoi(day.substr(11, 2));
  return t;
}

// Records each run's changes as a reading of its logs would give them.
void record(const std::string& path, const std::vector<Change>& changes) {
  History history(path, History::Use::kRecord);
  // Each run starts from a reset store, so a slot number means nothing from one run to the next;
  // the history has to match names by their text.
  reset_store();
  ChangeListener& recorder = history.recorder();
  for (const Change& c : changes) {
    switch (c.kind) {
      case Change::kTime:
        recorder.time(time_of(c.day));
        break;
      case Change::kCount:
        // The recorder is given only the slot and looks the name up in the store when it writes
        // the day, so the name must be entered first.
        recorder.count(c.counter, enter_in(table_of(c.counter), c.name),
                       c.amount);
        break;
      case Change::kDate:
        recorder.date(c.date, c.name);
        break;
      case Change::kFlag:
        recorder.flag(c.flag);
        break;
    }
  }
  history.commit();
}

// The report of reading, as one log, the changes of the runs whose day is
// in [since, until) ("" for every change), in the order they came.
std::string read_days(const std::vector<std::vector<Change>>& runs,
                      const std::string& since, const std::string& until) {
  reset_store();
  // Static, so the sums of the last call are still there until they are zeroed.
  static StatCounters counters;
  zero_counters(counters);
  // Shared by all the runs: the first kFirst among the chosen days wins, while each kLast replaces
  // the one before. Over every day that leaves "30 Nov 23:00:00" and "02 Dec 09:00:00".
  bool first_set = false;
  for (const auto& run : runs) {
    std::string day;
    for (const Change& c : run) {
      if (c.kind == Change::kTime) {
        day = c.day.substr(0, 10);
        continue;
      }
      // ISO days compare as text in date order. Changes before a run's first stamp have no day and
      // count only when both bounds are empty, so "UNDATED" belongs to the "every day" row alone.
      const bool chosen =
          since.empty() && until.empty()
              ? true
              : !day.empty() && (since.empty() || day >= since) &&
                    (until.empty() || day < until);
      if (!chosen) continue;
      switch (c.kind) {
        case Change::kCount: {
          // Names are entered only for chosen changes, so their order is that of the first change
          // within the span. An amount of 0 still enters its name.
          const int slot = enter_in(table_of(c.counter), c.name);
          add_count(counter_array(counters, c.counter)[slot], c.amount);
          break;
        }
        case Change::kDate:
          if (c.date == DateKind::kFirst && !first_set) {
            // "30 Nov 23:00:00" is 15 characters, which with the NUL fills the 16 bytes.
            std::snprintf(counters.firstdate, 16, "%s", c.name.c_str());
            first_set = true;
          }
          if (c.date == DateKind::kLast) {
            std::snprintf(counters.lastdate, 16, "%s", c.name.c_str());
          }
          break;
        case Change::kFlag:
          (c.flag == Flag::kSqprv  ? sqprivflag
           : c.flag == Flag::kTick ? tickflag
                                   : nefflag) = true;
          break;
        // Stamps are dealt with before the switch and don't get here; the case keeps the switch
        // complete.
        case Change::kTime:
          break;
      }
    }
  }
  return report_of(counters);
}

std::string replay_days(const std::string& path, const std::string& since,
                        const std::string& until) {
  History history(path, History::Use::kReport);
  reset_store();
  static StatCounters counters;
  zero_counters(counters);
  // An empty text becomes no bound, which leaves that end of the span open.
  const auto day = [](const std::string& text) {
    return text.empty() ? std::nullopt : Day::parse(text);
  };
  history.replay({day(since), day(until)}, counters, nullptr);
  return report_of(counters);
}

TEST(HistoryTest, ReplayIsTheReadingOfTheChosenDaysInRecordedOrder) {
  using C = Counter;
  // Each inner list is one run. In January 2027 the fourth run gives R 3 and B 1 on the 15th, then
  // the fifth gives T 1 and R 1 on the 2nd and B 4 on the 31st. The month must read R 4, B 5, T 1:
  // the order is that of recording, not of the calendar.
  const std::vector<std::vector<Change>> runs = {
      {
          add(C::kAreeToss, "UNDATED", 4),
          at("2026-11-30 23"),
          date(DateKind::kFirst, "30 Nov 23:00:00"),
          add(C::kAreeToss, "B", 5),
          add(C::kAreeScan, "A", 0),
          add(C::kNodeMsgs, "2:1/1", 5),
          add(C::kDupeCount, "A", 0),
          at("2026-12-01 00"),
          add(C::kAreeToss, "C", 7),
          add(C::kAreeToss, "B", 1),
          raise(Flag::kTick),
          add(C::kTickToss, "FILES", 1),
          date(DateKind::kLast, "01 Dec 00:10:00"),
          // The clock set back: a day met again later in the reading.
          at("2026-11-30 22"),
          add(C::kAreeToss, "D", 2),
          add(C::kPrivToss, "A", 3),
          at("2026-12-01 01"),
          date(DateKind::kLast, "01 Dec 01:00:00"),
      },
      {
          at("2026-12-02 08"),
          date(DateKind::kFirst, "02 Dec 08:00:00"),
          add(C::kAreeToss, "E", 9),
          add(C::kAreeToss, "C", 7),
          add(C::kNodeBytes, "2:1/2", 1000),
          raise(Flag::kNef),
          add(C::kNefRcvFiles, "NEFAREA", 1),
          add(C::kNefRcvBytes, "NEFAREA", 10),
          // A day recorded before, with a name new to it.
          at("2026-11-30 12"),
          add(C::kAreeToss, "F", 1),
          add(C::kAreeToss, "B", 2),
          date(DateKind::kLast, "30 Nov 12:00:00"),
          at("2026-12-02 09"),
          raise(Flag::kSqprv),
          add(C::kPubToss, "G", 1),
          date(DateKind::kLast, "02 Dec 09:00:00"),
      },
      {
          // Q is known before P, but on the 6th P comes first.
          at("2026-12-05 10"),
          add(C::kAreeToss, "Q", 1),
          at("2026-12-06 10"),
          add(C::kAreeToss, "P", 1),
          add(C::kAreeToss, "Q", 1),
      },
      {
          // Months of their own, and a month's days recorded apart.
          at("2027-01-15 10"),
          add(C::kAreeToss, "R", 3),
          add(C::kAreeToss, "B", 1),
          at("2027-02-03 10"),
          add(C::kAreeToss, "S", 1),
          add(C::kNodeMsgs, "2:1/1", 2),
          at("2027-03-01 00"),
          add(C::kAreeToss, "R", 1),
      },
      {
          at("2027-01-02 10"),
          add(C::kAreeToss, "T", 1),
          add(C::kAreeToss, "R", 1),
          at("2027-01-31 23"),
          add(C::kAreeToss, "B", 4),
      },
  };
  ScopedTempDir dir;
  const std::string path = dir.path() + "/h.db";
  // Each run opens and commits the history anew, so the order between runs must come from the file
  // itself.
  for (const auto& run : runs) record(path, run);

  struct Row {
    const char* name;
    const char* since;
    const char* until;
  } rows[] = {
      {"every day", "", ""},
      {"one day met twice", "2026-11-30", "2026-12-01"},
      {"the second day", "2026-12-01", "2026-12-02"},
      {"the last two days", "2026-12-01", "2026-12-03"},
      {"a day whose names came in another order", "2026-12-06", "2026-12-07"},
      {"a whole month", "2027-01-01", "2027-02-01"},
      {"a whole month and the days around it", "2026-12-06", "2027-02-05"},
      {"two whole months and a day", "2026-12-01", "2027-02-02"},
      {"days in two months", "2026-12-06", "2027-01-03"},
      {"the days up to a day", "", "2027-01-20"},
      {"the days from a day", "2026-12-02", ""},
      {"no recorded day", "2027-04-01", "2027-05-01"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(replay_days(path, row.since, row.until),
              read_days(runs, row.since, row.until));
  }
}

// Sums of months equal the sums of their days only while no count is below
// 0: from the first count below 0 on, the history's reports add up days.
TEST(HistoryTest, CountsBelowZeroAreAddedUpByDay) {
  using C = Counter;
  constexpr std::int64_t kMax = INT64_MAX;
  // Over all days BIG reaches the limit, stays there on the next day and falls to 0 on the third.
  // By months, December would come to 0 by itself and November's limit would remain, so the two
  // ways differ and the days decide.
  const std::vector<std::vector<Change>> runs = {
      {at("2026-11-30 10"), add(C::kAreeToss, "BIG", kMax),
       add(C::kAreeToss, "A", 1)},
      {at("2026-12-01 10"), add(C::kAreeToss, "BIG", kMax),
       at("2026-12-02 10"), add(C::kAreeToss, "BIG", -kMax),
       add(C::kAreeToss, "A", 2)},
  };
  ScopedTempDir dir;
  const std::string path = dir.path() + "/h.db";
  for (const auto& run : runs) record(path, run);
  for (const auto& [since, until] :
       {std::pair{"2026-11-01", "2027-01-01"}, std::pair{"", ""},
        std::pair{"2026-12-01", "2027-01-01"}}) {
    SCOPED_TRACE(std::string(since) + " " + until);
    EXPECT_EQ(replay_days(path, since, until), read_days(runs, since, until));
  }
}

TEST(HistoryTest, ReplayOfFullTablesEndsOnlyInTheFixedForm) {
  ScopedTempDir dir;
  const std::string path = dir.path() + "/h.db";
  // 200 NEF nodes on one day and 1 more on the next: each day alone fits.
  std::vector<Change> run = {at("2026-12-01 10"), raise(Flag::kNef)};
  for (int i = 0; i < 200; ++i) {
    run.push_back(add(Counter::kNodeNefFiles, "2:1/" + std::to_string(i), 1));
  }
  // The two days are recorded apart with a store reset between them, so no recording has to hold
  // all 201 nodes at once.
  record(path, run);
  record(path, {at("2026-12-02 10"), raise(Flag::kNef),
                add(Counter::kNodeNefFiles, "2:9/9", 1)});
  // The tables of the 1996 command line end the replay with their message;
  // those of the option form, the only form that reads a history, take
  // every node.
  set_table_policy(TablePolicy::kFixed);
  // "2:9/9" is the 201st node of the whole replay. Replaying its day alone, under the same policy,
  // must still succeed.
  EXPECT_EQ(fatal_message_of([&] { replay_days(path, "", ""); }),
            "Sorry, too much nef nodes. Ask K.V. for help...\n");
  EXPECT_NE(replay_days(path, "2026-12-02", "2026-12-03").find("2:9/9"),
            std::string::npos);
  set_table_policy(TablePolicy::kGrowing);
  const std::string all = replay_days(path, "", "");
  // The policy is global and outlasts the replay, so it is put back before the checks; the report
  // is already a string by then.
  set_table_policy(TablePolicy::kFixed);
  EXPECT_NE(all.find("2:1/199"), std::string::npos);
  EXPECT_NE(all.find("2:9/9"), std::string::npos);
}

}  // namespace
}  // namespace vorlen

namespace vorlen {
namespace {

// What is kept by one History must be found by a second one opened on the same file, so the
// answers come from the database and not from memory.
TEST(HistoryTest, RunsAreKnownByTheirDigests) {
  ScopedTempDir dir;
  const std::string path = dir.path() + "/h.db";
  RecordedRun begun;
  begun.key = line_digest("+ 01 Dec 10:00:00 SQSH Begin, Squish/2");
  begun.lines = 40;
  begun.last = line_digest("");
  // Only the first tail_count digests are kept: 2 of them make a blob of 16 bytes, which must come
  // back as a count of 2.
  begun.tail_count = 2;
  begun.tail[0] = 11;
  begun.tail[1] = 12;
  RecordedRun head;
  head.key = line_digest(": 01 Dec 09:00:00 SQSH    FIDONET (Toss=0001)");
  head.head = true;
  head.lines = 3;
  head.last = 99;
  GzipMark mark;
  mark.size = 1234;
  mark.trailer[0] = 7;
  {
    // The block ends this History, and with it the connection, before the file is opened again
    // below.
    History history(path, History::Use::kRecord);
    RecordedRuns& runs = history.runs();
    EXPECT_FALSE(runs.run(begun.key));
    runs.keep(begun);
    runs.keep(head);
    runs.keep_gzip(mark);
    history.commit();
  }
  History history(path, History::Use::kRecord);
  RecordedRuns& runs = history.runs();
  const std::optional<RecordedRun> found = runs.run(begun.key);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->lines, 40u);
  EXPECT_EQ(found->last, begun.last);
  ASSERT_EQ(found->tail_count, 2);
  EXPECT_EQ(found->tail[1], 12u);
  // Found by its last line, for a text that begins inside it; only a run
  // that began at a text's first line is looked for by each line's digest.
  EXPECT_TRUE(runs.ends_a_run(begun.last));
  EXPECT_EQ(runs.runs_ending(99).size(), 1u);
  EXPECT_TRUE(runs.begins_a_run(head.key));
  EXPECT_FALSE(runs.begins_a_run(begun.key));
  // Kept further, the same run.
  RecordedRun further = *found;
  // The copy carries the id of the row it was read from, so keep() moves that row on instead of
  // adding another.
  further.lines = 45;
  runs.keep(further);
  EXPECT_EQ(runs.run(begun.key)->lines, 45u);
  EXPECT_TRUE(runs.gzip_recorded(mark));
  GzipMark other = mark;
  // The size stays equal and one byte of the trailer differs, which must be enough to make it
  // another file.
  other.trailer[7] = 1;
  EXPECT_FALSE(runs.gzip_recorded(other));
  // The same line with a CR LF end is the same line.
  EXPECT_EQ(line_digest("abc"), line_digest(std::string_view("abc\r\n", 3)));
}

}  // namespace
}  // namespace vorlen

#include "store/store.h"

#include <cstdint>
#include <cstring>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "test_util.h"

namespace vorlen {
namespace {

using testing::fatal_message_of;

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override { reset_store(); }
  void TearDown() override { reset_store(); }
};

// A name of exactly `length` bytes, distinct for each `n`.
std::string name_of(int n, std::size_t length) {
  std::string name = std::to_string(n);
  name.insert(0, length - name.size(), 'N');
  return name;
}

struct TableCase {
  const char* label;
  int (*insert)(std::string_view);
  int (*count)();
  int capacity;
  std::size_t longest;
  const char* too_long;
  const char* full;
};

const TableCase kTables[] = {
    {"aree", inserisci, [] { return aree.count(); }, 2000, 49,
     "Sorry, area tag too long. Ask K.V. for help...\n",
     "Sorry, too much areas. Ask K.V. for help...\n"},
    {"areedup", insdupe, [] { return areedup.count(); }, 2000, 49,
     "Sorry, dupe area tag too long. Ask K.V. for help...\n",
     "Sorry, too much areas with dupes. Ask K.V. for help...\n"},
    {"nodi", insn, [] { return nodi.count(); }, 300, 23,
     "Sorry, node number too long. Ask K.V. for help...\n",
     "Sorry, too much nodes. Ask K.V. for help...\n"},
    {"areetick", instick, [] { return areetick.count(); }, 200, 49,
     "Sorry, tick area tag too long. Ask K.V. for help...\n",
     "Sorry, too much tick areas. Ask K.V. for help...\n"},
    {"nodetick", instick_s, [] { return nodetick.count(); }, 300, 23,
     "Sorry, tick node number too long. Ask K.V. for help...\n",
     "Sorry, too much tick nodes. Ask K.V. for help...\n"},
    {"areenef", insnef, [] { return areenef.count(); }, 200, 49,
     "Sorry, nef area tag too long. Ask K.V. for help...\n",
     "Sorry, too much nef areas. Ask K.V. for help...\n"},
    {"nodenef", insnef_s, [] { return nodenef.count(); }, 200, 23,
     "Sorry, nef node number too long. Ask K.V. for help...\n",
     "Sorry, too much nef nodes. Ask K.V. for help...\n"},
};

TEST_F(StoreTest, LengthLimitOfEveryTable) {
  for (const TableCase& t : kTables) {
    SCOPED_TRACE(t.label);
    reset_store();
    const std::string longest(t.longest, 'A');
    EXPECT_EQ(t.insert(longest), 0);
    EXPECT_EQ(t.insert(longest), 0) << "a stored name of full length is found";
    EXPECT_EQ(fatal_message_of([&] { t.insert(longest + "A"); }), t.too_long);
    EXPECT_EQ(t.count(), 1);
  }
}

TEST_F(StoreTest, ClearedTableHoldsNothingOfItsNames) {
  for (const TableCase& t : kTables) {
    SCOPED_TRACE(t.label);
    reset_store();
    const std::string longest(t.longest, 'L');
    EXPECT_EQ(t.insert(longest), 0);
    EXPECT_EQ(t.insert("SECOND"), 1);
    reset_store();
    EXPECT_EQ(t.count(), 0);
    // A shorter name in the slot of a longer one, and the old names new.
    EXPECT_EQ(t.insert("AB"), 0);
    EXPECT_EQ(t.insert(longest), 1);
    EXPECT_EQ(t.insert("SECOND"), 2);
    EXPECT_EQ(t.count(), 3);
  }
  reset_store();
  EXPECT_EQ(inserisci(std::string(49, 'L')), 0);
  reset_store();
  reset_store();  // twice: the second finds the tables empty
  EXPECT_EQ(inserisci("AB"), 0);
  EXPECT_STREQ(aree.c_name(0), "AB");
  EXPECT_EQ(aree.count(), 1);
}

TEST_F(StoreTest, CapacityOfEveryTable) {
  for (const TableCase& t : kTables) {
    SCOPED_TRACE(t.label);
    reset_store();
    for (int n = 0; n < t.capacity; ++n) {
      ASSERT_EQ(t.insert(name_of(n, t.longest)), n);
    }
    EXPECT_EQ(t.count(), t.capacity);
    // A full table still finds every name it holds, the last one included.
    EXPECT_EQ(t.insert(name_of(t.capacity - 1, t.longest)), t.capacity - 1);
    EXPECT_EQ(t.insert(name_of(0, t.longest)), 0);
    EXPECT_EQ(fatal_message_of([&] { t.insert("new"); }), t.full);
    // The length test comes before the search, also on a full table.
    EXPECT_EQ(fatal_message_of([&] { t.insert(std::string(t.longest + 1, 'x')); }),
              t.too_long);
    EXPECT_EQ(t.count(), t.capacity);
  }
}

// The option form's tables: a name past the capacity or the longest length
// takes the next slot, whole, and is found again, at the same edges where
// the 1996 tables end the run.
TEST_F(StoreTest, GrowingTablesTakeEveryNameWhole) {
  set_table_policy(TablePolicy::kGrowing);
  for (const TableCase& t : kTables) {
    SCOPED_TRACE(t.label);
    reset_store();
    for (int n = 0; n < t.capacity; ++n) {
      ASSERT_EQ(t.insert(name_of(n, t.longest)), n);
    }
    const std::string past(t.longest + 1, 'x');
    const std::string piece(254, 'p');
    EXPECT_EQ(t.insert("new"), t.capacity);
    EXPECT_EQ(t.insert(past), t.capacity + 1);
    EXPECT_EQ(t.insert(piece), t.capacity + 2);
    EXPECT_EQ(t.insert("new"), t.capacity);
    EXPECT_EQ(t.insert(past), t.capacity + 1);
    EXPECT_EQ(t.insert(piece), t.capacity + 2);
    EXPECT_EQ(t.insert(name_of(0, t.longest)), 0);
    EXPECT_EQ(t.insert(name_of(t.capacity - 1, t.longest)), t.capacity - 1);
    EXPECT_EQ(t.count(), t.capacity + 3);
  }
  // The names, through the table and the layout's access alike.
  EXPECT_EQ(nodenef.name(200), "new");
  EXPECT_EQ(nodenef.name(201), std::string(24, 'x'));
  EXPECT_STREQ(nodenef.c_name(202), std::string(254, 'p').c_str());
  EXPECT_EQ(name_in(Table::kNodeNef, 199), name_of(199, 23));
  EXPECT_EQ(used_slots(Table::kNodeNef), 203);
  // find sees only the names held in the fixed slots; the others are left
  // to insert, on the thread that applies.
  EXPECT_EQ(nodenef.find(name_of(199, 23), name_hash(name_of(199, 23))), 199);
  EXPECT_EQ(nodenef.find("new", name_hash("new")), -1);
}

// A long name before the table is full keeps its place in the order of
// first appearance; the names after it go on in the fixed slots.
TEST_F(StoreTest, LongNameTakesItsSlotInOrder) {
  set_table_policy(TablePolicy::kGrowing);
  const std::string fifty(50, 'T');
  const std::string twenty_four = "2:5020/1234.5678901234X";  // 23
  EXPECT_EQ(inserisci("FIRST"), 0);
  EXPECT_EQ(inserisci(std::string(49, 'T')), 1);
  EXPECT_EQ(inserisci(fifty), 2);
  EXPECT_EQ(inserisci("THIRD"), 3);
  EXPECT_EQ(inserisci(fifty), 2);
  EXPECT_EQ(aree.name(2), fifty);
  EXPECT_EQ(aree.name(3), "THIRD");
  EXPECT_EQ(aree.find("THIRD", name_hash("THIRD")), 3);
  EXPECT_EQ(aree.find(fifty, name_hash(fifty)), -1);
  EXPECT_EQ(insn(twenty_four), 0);
  EXPECT_EQ(insn(twenty_four + "5"), 1);
  EXPECT_EQ(nodi.name(1), twenty_four + "5");
  EXPECT_EQ(enter_in(Table::kNodi, twenty_four + "5"), 1);
  EXPECT_EQ(enter_in(Table::kAreeDup, fifty), 0);
  EXPECT_EQ(areedup.name(0), fifty);

  // Emptied, the slots hold nothing of the names that were outside.
  reset_store();
  EXPECT_EQ(inserisci("FIRST"), 0);
  EXPECT_EQ(inserisci("AB"), 1);
  EXPECT_EQ(inserisci("C"), 2);
  EXPECT_EQ(aree.name(2), "C");
  EXPECT_EQ(inserisci(fifty), 3);
  EXPECT_EQ(aree.count(), 4);

  // Back under the fixed policy, the limits hold again.
  reset_store();
  set_table_policy(TablePolicy::kFixed);
  EXPECT_EQ(fatal_message_of([&] { inserisci(fifty); }),
            "Sorry, area tag too long. Ask K.V. for help...\n");
  EXPECT_EQ(
      fatal_message_of([&] { enter_in(Table::kNodi, twenty_four + "5"); }),
      "Sorry, node number too long. Ask K.V. for help...\n");
}

TEST_F(StoreTest, SlotsFillInOrderAndNamesCompareExactly) {
  EXPECT_EQ(inserisci("FIDONEWS"), 0);
  EXPECT_EQ(inserisci("fidonews"), 1);
  EXPECT_EQ(inserisci("FIDONEWS "), 2);
  EXPECT_EQ(inserisci("FIDONEWS\n"), 3);
  EXPECT_EQ(inserisci("FIDONEWS"), 0);
  EXPECT_EQ(aree.count(), 4);
  EXPECT_EQ(aree.name(1), "fidonews");
  EXPECT_STREQ(aree.c_name(2), "FIDONEWS ");
  // Each table numbers its names on its own.
  EXPECT_EQ(insdupe("FIDONEWS "), 0);
  EXPECT_EQ(areedup.count(), 1);
}

TEST_F(StoreTest, EmptyTextIsAnOrdinaryName) {
  EXPECT_EQ(insn(""), 0);
  EXPECT_EQ(insn("2:331/1"), 1);
  EXPECT_EQ(insn(""), 0);
  EXPECT_EQ(nodi.count(), 2);
  EXPECT_EQ(nodi.name(1), "2:331/1");
}

// The word compare of the name tables answers as memcmp does: every length
// up to a tag's 49 bytes, differing in the first byte, the last, in the
// overlap of the two words and nowhere, and on random names.
TEST(NameCompareTest, SameBytesAnswersAsMemcmp) {
  std::mt19937 random(4);
  for (std::size_t n = 0; n <= 49; ++n) {
    const std::string a(n, 'A');
    for (std::size_t at = 0; at <= n; ++at) {  // at == n: no difference
      std::string b = a;
      if (at < n) b[at] = 'B';
      SCOPED_TRACE(std::to_string(n) + " bytes, difference at " +
                   std::to_string(at));
      ASSERT_EQ(store_detail::same_bytes(a.data(), b.data(), n), at == n);
    }
  }
  for (int round = 0; round < 20000; ++round) {
    const std::size_t n = random() % 50;
    std::string a(n, 'x');
    for (char& ch : a) ch = static_cast<char>('A' + random() % 3);
    std::string b = a;
    if (n > 0 && random() % 2 == 0) b[random() % n] ^= 1;
    ASSERT_EQ(store_detail::same_bytes(a.data(), b.data(), n),
              std::memcmp(a.data(), b.data(), n) == 0)
        << a << " " << b;
  }
}

// A name and its upper-cased copy hash alike, so that a tag's hash can be
// taken from the line before it is upper-cased; names that differ in a
// letter hash apart often enough for the index to spread them.
TEST(NameCompareTest, HashIgnoresLetterCase) {
  std::mt19937 random(6);
  const std::string letters = "abcxyzABCXYZ.0_9-";
  int same_hash = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string name(random() % 50, 'x');
    for (char& ch : name) ch = letters[random() % letters.size()];
    std::string upper = name;
    for (char& ch : upper) {
      if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    }
    ASSERT_EQ(name_hash(name), name_hash(upper)) << name;
    if (!name.empty()) {
      std::string other = name;
      other[random() % name.size()] = '!';
      if (name_hash(other) == name_hash(name)) ++same_hash;
    }
  }
  EXPECT_LT(same_hash, 20);
}

TEST(CountTest, AdditionsStayAtTheLimits) {
  std::int64_t c = INT32_MAX;
  add_count(c, 1);
  EXPECT_EQ(c, 2147483648LL);
  c = INT64_MAX - 1;
  add_count(c, 5);
  EXPECT_EQ(c, INT64_MAX);
  add_count(c, -1);
  EXPECT_EQ(c, INT64_MAX - 1);
  c = INT64_MIN + 1;
  add_count(c, -5);
  EXPECT_EQ(c, INT64_MIN);
}

TEST(CountTest, ZeroCountersClearsEverything) {
  static StatCounters c;
  c.areetoss[1999] = 5;
  c.nodenefbytes[199] = -3;
  c.firstdate[0] = 'x';
  zero_counters(c);
  EXPECT_EQ(c.areetoss[1999], 0);
  EXPECT_EQ(c.nodenefbytes[199], 0);
  EXPECT_STREQ(c.firstdate, "");
  EXPECT_STREQ(c.lastdate, "");
}

// What a change does to the store, by the layout's enums: each counter
// reaches an array of its own, sized for its table, and adds to it as
// add_count does; names go to the table the enum names.
TEST_F(StoreTest, ChangesReachTheArraysAndTablesTheLayoutNames) {
  static StatCounters c;
  zero_counters(c);
  for (const CounterLayout& a : kCounters) {
    SCOPED_TRACE(a.name);
    const std::int64_t* array = counter_array(c, a.counter);
    for (const CounterLayout& b : kCounters) {
      if (b.counter != a.counter) {
        EXPECT_NE(array, counter_array(c, b.counter)) << b.name;
      }
    }
    const int last = layout_of(a.table).capacity - 1;
    apply_count(c, a.counter, last, INT64_MAX - 1);
    apply_count(c, a.counter, last, 5);
    EXPECT_EQ(counter_array(c, a.counter)[last], INT64_MAX);
  }
  EXPECT_EQ(c.nodenefbytes[kNefNodeCapacity - 1], INT64_MAX);
  EXPECT_EQ(c.dupecount[kAreaCapacity - 1], INT64_MAX);

  EXPECT_EQ(enter_in(Table::kNodi, "2:5020/1"), 0);
  EXPECT_EQ(insn("2:5020/1"), 0);
  EXPECT_EQ(enter_in(Table::kAreeTick, "FILES"), 0);
  EXPECT_EQ(enter_in(Table::kAreeTick, "MORE"), 1);
  EXPECT_EQ(areetick.count(), 2);
  EXPECT_EQ(used_slots(Table::kAreeTick), 2);
  EXPECT_EQ(used_slots(Table::kAreeNef), 0);
  EXPECT_EQ(name_in(Table::kAreeTick, 1), "MORE");
  EXPECT_EQ(fatal_message_of([] { enter_in(Table::kNodeNef, std::string(24, 'n')); }),
            "Sorry, nef node number too long. Ask K.V. for help...\n");
}

// The counts of the slots past a table's capacity: apart for each counter,
// 0 until counted, saturating, and cleared with the others.
TEST_F(StoreTest, CountsPastTheCapacity) {
  static StatCounters c;
  zero_counters(c);
  for (const CounterLayout& a : kCounters) {
    SCOPED_TRACE(a.name);
    const int capacity = layout_of(a.table).capacity;
    EXPECT_EQ(count_at(c, a.counter, capacity + 7), 0);
    apply_count(c, a.counter, capacity + 7, INT64_MAX - 1);
    apply_count(c, a.counter, capacity + 7, 5);
    apply_count(c, a.counter, capacity, 3);
    add_count(count_cell(c, a.counter, capacity - 1), 2);
    EXPECT_EQ(count_at(c, a.counter, capacity + 7), INT64_MAX);
    EXPECT_EQ(count_at(c, a.counter, capacity), 3);
    EXPECT_EQ(count_at(c, a.counter, capacity + 1), 0);
    EXPECT_EQ(counter_array(c, a.counter)[capacity - 1], 2);
    EXPECT_EQ(count_at(c, a.counter, capacity + 100), 0);
  }
  // Each counter has its own: a count of one is in no other.
  EXPECT_EQ(count_at(c, Counter::kAreeScan, kAreaCapacity), 3);
  apply_count(c, Counter::kAreeToss, kAreaCapacity, 10);
  EXPECT_EQ(count_at(c, Counter::kAreeToss, kAreaCapacity), 13);
  EXPECT_EQ(count_at(c, Counter::kAreeScan, kAreaCapacity), 3);
  zero_counters(c);
  for (const CounterLayout& a : kCounters) {
    const int capacity = layout_of(a.table).capacity;
    EXPECT_EQ(count_at(c, a.counter, capacity + 7), 0) << a.name;
    EXPECT_EQ(count_at(c, a.counter, capacity - 1), 0) << a.name;
  }
}

TEST_F(StoreTest, DatesAndFlagsAsTheChangesSetThem) {
  static StatCounters c;
  zero_counters(c);
  apply_date(c, DateKind::kFirst, "01 Jan 10:00:00");
  apply_date(c, DateKind::kFirst, "02 Jan 10:00:00");  // the first stays
  apply_date(c, DateKind::kLast, "01 Jan 11:00:00");
  apply_date(c, DateKind::kLast, "02 Jan 11:00:00");  // the last is taken
  EXPECT_STREQ(c.firstdate, "01 Jan 10:00:00");
  EXPECT_STREQ(c.lastdate, "02 Jan 11:00:00");
  apply_date(c, DateKind::kLast, "03 Jan 11:00:00 and more");  // cut to 15
  EXPECT_STREQ(c.lastdate, "03 Jan 11:00:00");

  EXPECT_FALSE(flag_raised(Flag::kTick));
  apply_flag(Flag::kTick);
  EXPECT_TRUE(tickflag);
  EXPECT_TRUE(flag_raised(Flag::kTick));
  EXPECT_FALSE(sqprivflag);
  EXPECT_FALSE(nefflag);
  reset_store();
  EXPECT_FALSE(flag_raised(Flag::kTick));
}

}  // namespace
}  // namespace vorlen

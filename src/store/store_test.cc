#include "store/store.h"

#include <cstdint>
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

}  // namespace
}  // namespace vorlen

#ifndef VORLEN_STORE_LAYOUT_H_
#define VORLEN_STORE_LAYOUT_H_

// The report's tables and counters, each named once: which name table a
// counter's slots follow, how the JSON report and the time tables call
// it, and its column in the history. The store, the model, the writers,
// the history and the time tables all read these two arrays; a new count
// is one line here and one array in StatCounters (store.h).

#include <cstdint>
#include <string_view>

namespace vorlen {

// The seven name tables, in the order of kTables.
enum class Table : std::uint8_t {
  kAree,      // message areas: configuration, tosser, SqPrv
  kAreeDup,   // message areas that had dupes
  kNodi,      // nodes of mail traffic
  kAreeTick,  // tick processor file areas
  kNodeTick,  // nodes the tick processor sent files to
  kAreeNef,   // NEF file areas
  kNodeNef,   // nodes NEF sent files to
};
constexpr int kTableCount = 7;

// One per counter array of StatCounters, in the order of kCounters.
enum class Counter : std::uint8_t {
  kNodeBytes,
  kNodeMsgs,
  kAreeToss,
  kAreeScan,
  kDupeCount,
  kPrivToss,
  kPrivScan,
  kPubToss,
  kPubScan,
  kTickToss,
  kTickScan,
  kNodeTickFiles,
  kNefRcvFiles,
  kNefRcvBytes,
  kNodeNefFiles,
  kNodeNefBytes,
};
constexpr int kCounterCount = 16;

// The tools' flags: sqprivflag, tickflag, nefflag.
enum class Flag : std::uint8_t { kSqprv, kTick, kNef };
constexpr int kFlagCount = 3;

// The report title's dates: a tosser run's start (every one; firstdate is
// the first of a reading) and its end (lastdate, the last of a reading).
enum class DateKind : std::uint8_t { kFirst, kLast };

// The messages of a table, written unchanged when a name is too long and
// when a new name finds every slot used.
struct TableMessages {
  const char* too_long;
  const char* full;
};

struct TableLayout {
  Table table;
  const char* name;  // the table's own name, also in the history
  int capacity;      // slots on the 1996 command line
  int longest;       // bytes of the longest name a slot holds
  TableMessages messages;
};

// Capacities (slots) and the longest text a slot holds.
constexpr int kAreaCapacity = 2000;     // aree, areedup
constexpr int kNodeCapacity = 300;      // nodi, nodetick
constexpr int kFileAreaCapacity = 200;  // areetick, areenef
constexpr int kNefNodeCapacity = 200;   // nodenef
constexpr int kAreaWidth = 50;          // an area tag: 49 bytes and a NUL
constexpr int kNodeWidth = 24;          // a node number: 23 bytes and a NUL

inline constexpr TableLayout kTables[kTableCount] = {
    {Table::kAree, "aree", kAreaCapacity, kAreaWidth - 1,
     {"Sorry, area tag too long. Ask K.V. for help...\n",
      "Sorry, too much areas. Ask K.V. for help...\n"}},
    {Table::kAreeDup, "areedup", kAreaCapacity, kAreaWidth - 1,
     {"Sorry, dupe area tag too long. Ask K.V. for help...\n",
      "Sorry, too much areas with dupes. Ask K.V. for help...\n"}},
    {Table::kNodi, "nodi", kNodeCapacity, kNodeWidth - 1,
     {"Sorry, node number too long. Ask K.V. for help...\n",
      "Sorry, too much nodes. Ask K.V. for help...\n"}},
    {Table::kAreeTick, "areetick", kFileAreaCapacity, kAreaWidth - 1,
     {"Sorry, tick area tag too long. Ask K.V. for help...\n",
      "Sorry, too much tick areas. Ask K.V. for help...\n"}},
    {Table::kNodeTick, "nodetick", kNodeCapacity, kNodeWidth - 1,
     {"Sorry, tick node number too long. Ask K.V. for help...\n",
      "Sorry, too much tick nodes. Ask K.V. for help...\n"}},
    {Table::kAreeNef, "areenef", kFileAreaCapacity, kAreaWidth - 1,
     {"Sorry, nef area tag too long. Ask K.V. for help...\n",
      "Sorry, too much nef areas. Ask K.V. for help...\n"}},
    {Table::kNodeNef, "nodenef", kNefNodeCapacity, kNodeWidth - 1,
     {"Sorry, nef node number too long. Ask K.V. for help...\n",
      "Sorry, too much nef nodes. Ask K.V. for help...\n"}},
};

// The five totals of the time tables (--by) and of the history's hours,
// in their column order.
enum class TimeColumn : std::int8_t {
  kNone = -1,
  kTossed,
  kScanned,
  kDupes,
  kBytes,
  kMessages,
};
constexpr int kTimeColumnCount = 5;

struct CounterLayout {
  Counter counter;
  const char* name;     // the array's name in StatCounters
  Table table;          // whose slots index it
  int column;           // its place among the counters of its table
  const char* json;     // its key in the JSON report's rows and totals
  const char* history;  // its column in the history's table of days
  TimeColumn time;      // its column of the time tables, if any
};

inline constexpr CounterLayout kCounters[kCounterCount] = {
    // clang-format off
    {Counter::kNodeBytes,     "nodebytes",     Table::kNodi,     0, "bytes",           "bytes_sent",        TimeColumn::kBytes},
    {Counter::kNodeMsgs,      "nodemsgs",      Table::kNodi,     1, "messages",        "messages_received", TimeColumn::kMessages},
    {Counter::kAreeToss,      "areetoss",      Table::kAree,     0, "tossed",          "tossed",            TimeColumn::kTossed},
    {Counter::kAreeScan,      "areescan",      Table::kAree,     1, "scanned",         "scanned",           TimeColumn::kScanned},
    {Counter::kDupeCount,     "dupecount",     Table::kAreeDup,  0, "dupes",           "dupes",             TimeColumn::kDupes},
    {Counter::kPrivToss,      "privtoss",      Table::kAree,     2, "private",         "private_tossed",    TimeColumn::kNone},
    {Counter::kPrivScan,      "privscan",      Table::kAree,     3, "private_scanned", "private_scanned",   TimeColumn::kNone},
    {Counter::kPubToss,       "pubtoss",       Table::kAree,     4, "public",          "public_tossed",     TimeColumn::kNone},
    {Counter::kPubScan,       "pubscan",       Table::kAree,     5, "public_scanned",  "public_scanned",    TimeColumn::kNone},
    {Counter::kTickToss,      "ticktoss",      Table::kAreeTick, 0, "tossed",          "files_tossed",      TimeColumn::kNone},
    {Counter::kTickScan,      "tickscan",      Table::kAreeTick, 1, "scanned",         "files_sent",        TimeColumn::kNone},
    {Counter::kNodeTickFiles, "nodetickfiles", Table::kNodeTick, 0, "files",           "files_sent",        TimeColumn::kNone},
    {Counter::kNefRcvFiles,   "nefrcvfiles",   Table::kAreeNef,  0, "files",           "files_received",    TimeColumn::kNone},
    {Counter::kNefRcvBytes,   "nefrcvbytes",   Table::kAreeNef,  1, "bytes",           "bytes_received",    TimeColumn::kNone},
    {Counter::kNodeNefFiles,  "nodeneffiles",  Table::kNodeNef,  0, "files",           "files_sent",        TimeColumn::kNone},
    {Counter::kNodeNefBytes,  "nodenefbytes",  Table::kNodeNef,  1, "bytes",           "bytes_sent",        TimeColumn::kNone},
    // clang-format on
};

// The most counters one table has (aree: six).
constexpr int kMostCountersOfTable = 6;

constexpr const CounterLayout& layout_of(Counter counter) {
  return kCounters[static_cast<int>(counter)];
}
constexpr const TableLayout& layout_of(Table table) {
  return kTables[static_cast<int>(table)];
}
constexpr Table table_of(Counter counter) { return layout_of(counter).table; }

// The counters of `table`, in their column order: the number of them, the
// counters in `out` (room for kMostCountersOfTable).
constexpr int counters_of(Table table, Counter* out) {
  int n = 0;
  for (const CounterLayout& c : kCounters) {
    if (c.table == table) {
      out[c.column] = c.counter;
      ++n;
    }
  }
  return n;
}

// The counter whose time column is `column`.
constexpr Counter counter_of(TimeColumn column) {
  for (const CounterLayout& c : kCounters) {
    if (c.time == column) return c.counter;
  }
  return Counter::kAreeToss;
}

// The table named `name` ("aree", ...), or false.
constexpr bool table_named(std::string_view name, Table& table) {
  for (const TableLayout& t : kTables) {
    if (name == t.name) {
      table = t.table;
      return true;
    }
  }
  return false;
}

// The arrays agree with their enums, and each table's columns run from 0.
constexpr bool layout_is_consistent() {
  for (int i = 0; i < kTableCount; ++i) {
    if (static_cast<int>(kTables[i].table) != i) return false;
  }
  for (int i = 0; i < kCounterCount; ++i) {
    if (static_cast<int>(kCounters[i].counter) != i) return false;
  }
  for (const TableLayout& t : kTables) {
    Counter of[kMostCountersOfTable] = {};
    const int n = counters_of(t.table, of);
    if (n < 1 || n > kMostCountersOfTable) return false;
    for (int k = 0; k < n; ++k) {
      if (layout_of(of[k]).table != t.table || layout_of(of[k]).column != k) {
        return false;
      }
    }
  }
  for (int k = 0; k < kTimeColumnCount; ++k) {
    if (layout_of(counter_of(static_cast<TimeColumn>(k))).time !=
        static_cast<TimeColumn>(k)) {
      return false;
    }
  }
  return true;
}
static_assert(layout_is_consistent(), "kTables and kCounters match");

}  // namespace vorlen

#endif  // VORLEN_STORE_LAYOUT_H_

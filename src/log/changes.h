#ifndef VORLEN_LOG_CHANGES_H_
#define VORLEN_LOG_CHANGES_H_

// The reader's change stream: every change the log reader makes to the
// report's state (a count added at a slot of a name table, a date set, a
// tool's flag raised), handed in log order to an optional listener together
// with the local time of the piece (line) that made it. Time tables, a
// recorder of the changes and whatever else needs what the log held listen
// to this stream instead of reading the log a second way.
//
// The stream is given on the thread that applies the reader's chunks (the
// thread that called readlog), so a listener may read the name tables
// (aree.name(slot) and the others) while it is called: a slot named by a
// change holds its name from that change on. The configured areas, entered
// before the log is read, are not changes.

#include <cstdint>
#include <string_view>

namespace vorlen {

struct StatCounters;

// One per counter array of StatCounters.
enum class Counter : std::uint8_t {
  kNodeBytes,      // nodebytes      (nodi)
  kNodeMsgs,       // nodemsgs       (nodi)
  kAreeToss,       // areetoss       (aree)
  kAreeScan,       // areescan       (aree)
  kDupeCount,      // dupecount      (areedup)
  kPrivToss,       // privtoss       (aree)
  kPrivScan,       // privscan       (aree)
  kPubToss,        // pubtoss        (aree)
  kPubScan,        // pubscan        (aree)
  kTickToss,       // ticktoss       (areetick)
  kTickScan,       // tickscan       (areetick)
  kNodeTickFiles,  // nodetickfiles  (nodetick)
  kNefRcvFiles,    // nefrcvfiles    (areenef)
  kNefRcvBytes,    // nefrcvbytes    (areenef)
  kNodeNefFiles,   // nodeneffiles   (nodenef)
  kNodeNefBytes,   // nodenefbytes   (nodenef)
};
constexpr int kCounterKinds = 16;

// The name table whose slots index a counter.
enum class Table : std::uint8_t {
  kAree,
  kAreeDup,
  kNodi,
  kAreeTick,
  kNodeTick,
  kAreeNef,
  kNodeNef,
};

constexpr Table table_of(Counter counter) {
  switch (counter) {
    case Counter::kNodeBytes:
    case Counter::kNodeMsgs:
      return Table::kNodi;
    case Counter::kDupeCount:
      return Table::kAreeDup;
    case Counter::kTickToss:
    case Counter::kTickScan:
      return Table::kAreeTick;
    case Counter::kNodeTickFiles:
      return Table::kNodeTick;
    case Counter::kNefRcvFiles:
    case Counter::kNefRcvBytes:
      return Table::kAreeNef;
    case Counter::kNodeNefFiles:
    case Counter::kNodeNefBytes:
      return Table::kNodeNef;
    default:
      return Table::kAree;
  }
}

// The tools' flags: sqprivflag, tickflag, nefflag.
enum class Flag : std::uint8_t { kSqprv, kTick, kNef };

// The report title's dates: a tosser run's start (every one; firstdate is
// the first of a reading) and its end (lastdate, the last of a reading).
enum class DateKind : std::uint8_t { kFirst, kLast };

// The local time of a piece: its stamp with the year the year rule gives,
// normalised as mktime does (29 Feb of a common year is 1 Mar, a time
// skipped by a change of the clock moves on), down to the hour; or undated,
// when no stamped piece came before it in this reading.
struct PieceTime {
  bool dated = false;
  int year = 0;
  int month = 0;  // 1 to 12
  int day = 0;    // 1 to 31
  int hour = 0;   // 0 to 23
  bool operator==(const PieceTime&) const = default;
};

class ChangeListener {
 public:
  virtual ~ChangeListener() = default;
  // The time of the changes that follow, until the next call. Called only
  // when it differs from the time given last; before the first call the
  // time is undated.
  virtual void time(const PieceTime& t) = 0;
  // `amount` added to `counter` at `slot` of table_of(counter): exactly the
  // additions the reader makes by the rules. An addition of 0 that the rules
  // make is a change (and may have entered a new name); an addition the
  // reader makes only to spare a branch (the 0 of a phrase a summary line
  // lacks) is not, and is not given.
  virtual void count(Counter counter, int slot, std::int64_t amount) = 0;
  // A run start or end at `text`, the 15 characters of a stamp: every
  // kFirst after the first leaves firstdate as it is; lastdate takes each
  // kLast.
  virtual void date(DateKind kind, std::string_view text) = 0;
  // A tool's flag set (each time the reader sets it).
  virtual void flag(Flag f) = 0;
};

// The store behind the stream's names, for those who replay changes: the
// name at `slot` of `table`; `name` entered in `table` as the reader enters
// it (the table's own messages end the run when it is too long or the
// table is full), and its slot; the counter array of `counter`.
std::string_view name_in(Table table, int slot);
int enter_in(Table table, std::string_view name);
std::int64_t* counter_array(StatCounters& counters, Counter counter);

}  // namespace vorlen

#endif  // VORLEN_LOG_CHANGES_H_

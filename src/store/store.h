#ifndef VORLEN_STORE_STORE_H_
#define VORLEN_STORE_STORE_H_

// The statistics store: what the report counts, kept as the 1996 program
// kept it. Seven name tables, whose slot numbers index the counter arrays
// of StatCounters, the two dates and the three tool flags. It knows
// nothing of files, time or formats; layout.h names its tables and
// counters, and apply() below is what every change of the stream does to
// it.
//
// The tables follow one of two policies (set_table_policy). Fixed, as in
// 1996: every table has its capacity and its longest name, and a name past
// either ends the run with the table's message; storage is fixed in size.
// Growing, for the option form: the same fixed storage serves the first
// `capacity` slots and the names up to the longest length, and the names
// past either limit go to a part that grows with the names (never with the
// lines), so every name is entered whole and a table takes as many as the
// log holds. Slot numbers are the same under both: first appearance order.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/bytes.h"
#include "store/layout.h"

namespace vorlen {

namespace store_detail {

// Whether the first n bytes of a and b are equal: memcmp's answer, with
// word compares and an overlapping last word, inline, for the short names
// of the tables (saves 3% of a 1 GiB run against memcmp).
inline bool same_bytes(const char* a, const char* b, std::size_t n) {
  if (n >= 8 && n <= 16) {
    // Both words compared before one test, for the most common lengths.
    return ((load8(a) ^ load8(b)) | (load8(a + n - 8) ^ load8(b + n - 8))) == 0;
  }
  if (n >= 8) {
    for (std::size_t i = 0; i + 8 < n; i += 8) {
      if (load8(a + i) != load8(b + i)) return false;
    }
    return load8(a + n - 8) == load8(b + n - 8);
  }
  if (n >= 4) {
    return load4(a) == load4(b) && load4(a + n - 4) == load4(b + n - 4);
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

}  // namespace store_detail

// The hash under which the name tables index a name. Eight bytes at a
// time: names are short, and the lookup of a tag happens for most lines of
// a log (saves 10% of a 1 GiB run against a hash taken byte by byte). The last word overlaps the one before it instead of being put
// together byte by byte. Bit 5 of every byte is left out, so a name and its
// upper-cased copy hash alike: a tag's hash can be taken from the line
// while its upper-cased copy is still being written.
[[gnu::always_inline]] inline std::uint32_t name_hash(std::string_view name) {
  constexpr std::uint64_t kMul = 0x9E3779B97F4A7C15ull;
  constexpr std::uint64_t kCaseBits = 0x2020202020202020ull;
  const char* const p = name.data();
  const std::size_t n = name.size();
  std::uint64_t hash = n * kMul;
  const auto mix = [&](std::uint64_t word) {
    hash = (hash ^ (word | kCaseBits)) * kMul;
    hash ^= hash >> 31;
  };
  if (n > 16) {
    for (std::size_t i = 0; i + 8 < n; i += 8) mix(load8(p + i));
    mix(load8(p + n - 8));
  } else if (n >= 8) {
    // Two words, the second overlapping the first: no loop to guess the
    // end of for the most common lengths.
    mix(load8(p));
    mix(load8(p + n - 8));
  } else if (n >= 4) {
    mix(load4(p) | load4(p + n - 4) << 32);
  } else if (n > 0) {
    mix(static_cast<unsigned char>(p[0]) |
        static_cast<std::uint64_t>(static_cast<unsigned char>(p[n / 2])) << 8 |
        static_cast<std::uint64_t>(static_cast<unsigned char>(p[n - 1])) << 16);
  }
  return static_cast<std::uint32_t>(hash ^ (hash >> 32));
}

// How the name tables treat a name past their limits.
enum class TablePolicy {
  kFixed,    // the 1996 command line: the table's message ends the run
  kGrowing,  // the option form: the name is entered whole, in a new slot
};

// The policy of all seven tables from now on; kFixed at program start.
void set_table_policy(TablePolicy policy);
TablePolicy table_policy();

// A table of distinct names. Slots fill in order from 0 and are never freed,
// so a name's slot number is fixed from its first insertion. Beside the
// slots an open-addressing hash index makes a lookup cost the same whatever
// the number of used slots; it changes no slot number, order or message.
// The first Capacity slots and names of up to kLongest bytes are held
// inside the object, with nothing allocated per name; under the growing
// policy the other names (too long, or past the capacity) are held outside
// it, by the thread that inserts alone.
template <int Width, int Capacity>
class NameTable {
 public:
  static constexpr int kCapacity = Capacity;
  static constexpr int kLongest = Width - 1;

  // Find-or-insert of `name`, with its name_hash worked out beforehand:
  // returns the slot of `name`, entering it in the next free slot on first
  // sight. The length test comes before any search, and a full table still
  // finds the names it holds. Under the fixed policy a name too long, or a
  // new name that finds every slot used, ends the run with the message of
  // `messages`; under the growing policy it is entered like any other.
  int insert(std::string_view name, std::uint32_t hash,
             const TableMessages& messages);

  // Looks `name` (with its name_hash) up without entering it: its slot, or
  // -1. One thread may call find while another calls insert: a name is
  // found only once its slot is complete, and a slot never changes after.
  // Only the names held inside the object are found: a name too long or
  // in a slot past the capacity gives -1, to be looked up by insert.
  int find(std::string_view name, std::uint32_t hash) const;

  // Number of used slots: the used slots are 0 to count() - 1.
  int count() const { return count_; }
  std::string_view name(int slot) const {
    if (slot < Capacity && length_[slot] != kOutside) {
      return std::string_view(text_[slot], length_[slot]);
    }
    return *outside_->by_slot[static_cast<std::size_t>(slot)];
  }
  // The same name as NUL-terminated text, for printf's "%s".
  const char* c_name(int slot) const {
    if (slot < Capacity && length_[slot] != kOutside) return text_[slot];
    return outside_->by_slot[static_cast<std::size_t>(slot)]->c_str();
  }
  // Empties the table (the state at program start).
  void clear();

 private:
  // The length_ of a slot below the capacity whose name is held outside.
  static constexpr unsigned char kOutside = 0xFF;
  static_assert(kLongest < kOutside, "a held length is never the mark");

  // The names held outside the object, and their slots. The texts never
  // move once entered, so a name's view stays valid until clear().
  struct Outside {
    std::deque<std::string> texts;
    std::unordered_map<std::string_view, int> slots;
    std::vector<const std::string*> by_slot;  // null for a name inside
  };

  // insert for a name that the object cannot hold: `message` ends the run
  // under the fixed policy.
  [[gnu::noinline]] int insert_outside(std::string_view name,
                                       const char* message);

  // Four positions a name or more: a name is most often found at the
  // first position probed.
  static constexpr int index_size() {
    int size = 1;
    while (size < 4 * Capacity) size *= 2;
    return size;
  }
  static constexpr int kIndexSize = index_size();

  // The slot of `name`, or -1 with `pos` at the empty index position where
  // it would go.
  int probe(std::string_view name, std::uint32_t hash,
            std::uint32_t& pos) const;

  // All zero at program start: a table is zero-initialized, so that it
  // takes no room in the program file.
  int count_ = 0;
  char text_[Capacity][Width] = {};
  unsigned char length_[Capacity] = {};
  // Slot number + 1 of the name hashed to each position; 0 is empty. A
  // position is set only after its slot's text and length are written.
  std::atomic<std::uint16_t> index_[kIndexSize] = {};
  // Made on the first name held outside; the reader's other thread, which
  // only calls find, never reads it.
  std::unique_ptr<Outside> outside_;
};

using AreaTable = NameTable<kAreaWidth, kAreaCapacity>;
using NodeTable = NameTable<kNodeWidth, kNodeCapacity>;
using FileAreaTable = NameTable<kAreaWidth, kFileAreaCapacity>;
using NefNodeTable = NameTable<kNodeWidth, kNefNodeCapacity>;

// The find-or-insert operations of the seven tables.
int inserisci(std::string_view tag);
int insdupe(std::string_view tag);
// The same two with name_hash(tag) worked out beforehand.
int inserisci(std::string_view tag, std::uint32_t hash);
int insdupe(std::string_view tag, std::uint32_t hash);
int insn(std::string_view node);
int instick(std::string_view tag);
int instick_s(std::string_view node);
int insnef(std::string_view tag);
int insnef_s(std::string_view node);

// Set by the log reader on every line carrying the tool's tag; they decide
// whether the report prints the tool's sections.
extern bool sqprivflag;
extern bool tickflag;
extern bool nefflag;

// Empties all seven tables and clears the three flags.
void reset_store();

// The counts of one run, each array indexed by the slots of one table.
// Counts are signed 64-bit and saturate instead of wrapping (add_count).
// The arrays hold the slots below each table's capacity; the counts of the
// slots past it (growing policy only) are in `more`, reached through
// count_cell and count_at, and touched only by the thread that applies.
struct StatCounters {
  std::int64_t nodebytes[kNodeCapacity];     // nodi: outbound packet bytes
  std::int64_t nodemsgs[kNodeCapacity];      // nodi: messages tossed from it
  std::int64_t areetoss[kAreaCapacity];      // aree: messages tossed
  std::int64_t areescan[kAreaCapacity];      // aree: messages scanned out
  std::int64_t dupecount[kAreaCapacity];     // areedup: dupes
  std::int64_t privtoss[kAreaCapacity];      // aree: SqPrv private processed
  std::int64_t privscan[kAreaCapacity];      // aree: SqPrv private sent
  std::int64_t pubtoss[kAreaCapacity];       // aree: SqPrv public processed
  std::int64_t pubscan[kAreaCapacity];       // aree: SqPrv public sent
  std::int64_t ticktoss[kFileAreaCapacity];  // areetick: files received
  std::int64_t tickscan[kFileAreaCapacity];  // areetick: files sent on
  std::int64_t nodetickfiles[kNodeCapacity];     // nodetick: files sent
  std::int64_t nefrcvfiles[kFileAreaCapacity];   // areenef: files received
  std::int64_t nefrcvbytes[kFileAreaCapacity];   // areenef: bytes received
  std::int64_t nodeneffiles[kNefNodeCapacity];   // nodenef: files sent
  std::int64_t nodenefbytes[kNefNodeCapacity];   // nodenef: bytes sent
  // Time stamps (15 characters) of the first tosser run's start and of the
  // last run's end; empty until the log supplies them.
  char firstdate[16];
  char lastdate[16];
  // For each counter, the counts of slots capacity, capacity + 1, ... of
  // its table, as far as they were counted.
  std::vector<std::int64_t> more[kCounterCount];
};

// Sets every counter to 0 and both dates to the empty text.
void zero_counters(StatCounters& counters);

// The array of `counter` in `counters`: its table's slots below the
// capacity. Inline, so that for a counter known where it is called the
// choice costs nothing.
[[gnu::always_inline]] inline const std::int64_t* counter_array(
    const StatCounters& c, Counter counter) {
  switch (counter) {
    case Counter::kNodeBytes:
      return c.nodebytes;
    case Counter::kNodeMsgs:
      return c.nodemsgs;
    case Counter::kAreeToss:
      return c.areetoss;
    case Counter::kAreeScan:
      return c.areescan;
    case Counter::kDupeCount:
      return c.dupecount;
    case Counter::kPrivToss:
      return c.privtoss;
    case Counter::kPrivScan:
      return c.privscan;
    case Counter::kPubToss:
      return c.pubtoss;
    case Counter::kPubScan:
      return c.pubscan;
    case Counter::kTickToss:
      return c.ticktoss;
    case Counter::kTickScan:
      return c.tickscan;
    case Counter::kNodeTickFiles:
      return c.nodetickfiles;
    case Counter::kNefRcvFiles:
      return c.nefrcvfiles;
    case Counter::kNefRcvBytes:
      return c.nefrcvbytes;
    case Counter::kNodeNefFiles:
      return c.nodeneffiles;
    case Counter::kNodeNefBytes:
      break;
  }
  return c.nodenefbytes;
}
[[gnu::always_inline]] inline std::int64_t* counter_array(StatCounters& c,
                                                          Counter counter) {
  return const_cast<std::int64_t*>(
      counter_array(static_cast<const StatCounters&>(c), counter));
}

// The count of `counter` at a slot past its table's capacity, made 0 when
// it was not counted yet.
std::int64_t& more_count(StatCounters& counters, Counter counter, int slot);

// The count of `counter` at `slot`, wherever it is held.
[[gnu::always_inline]] inline std::int64_t& count_cell(StatCounters& c,
                                                       Counter counter,
                                                       int slot) {
  if (slot < layout_of(table_of(counter)).capacity) [[likely]] {
    return counter_array(c, counter)[slot];
  }
  return more_count(c, counter, slot);
}

// The value of `counter` at `slot`, 0 for a slot never counted.
std::int64_t count_at(const StatCounters& counters, Counter counter, int slot);

// Bytes of run_memory lent to the configuration and log readers for their
// buffers: the log reader's chunks in flight take most of them.
constexpr std::size_t kReadSpace = 2304 * 1024;

// Everything a run writes to, in one block: the seven tables, the counts
// of the run and the readers' buffers. It is zero-initialized, as every
// table and count starts, so it takes no room in the program file, and a
// page of it costs nothing until the run first writes to it.
struct RunMemory {
  AreaTable aree;
  AreaTable areedup;
  NodeTable nodi;
  FileAreaTable areetick;
  NodeTable nodetick;
  FileAreaTable areenef;
  NefNodeTable nodenef;
  StatCounters counters;
  alignas(64) unsigned char read_space[kReadSpace];
};

extern RunMemory run_memory;

// Gives the pages of the readers' buffers back to the system, once the
// reading is over: each costs nothing again until a reader next writes to
// it, so the report made after a reading takes no room beside them.
void release_read_space();

// The seven program-wide tables; their count() is the used-slot count
// (totaree, totdupes, totnodi, totareetick, totnodetick, totareenef,
// totnodenef).
extern AreaTable& aree;          // message areas: configuration, tosser, SqPrv
extern AreaTable& areedup;       // message areas that had dupes
extern NodeTable& nodi;          // nodes of mail traffic
extern FileAreaTable& areetick;  // tick processor file areas
extern NodeTable& nodetick;      // nodes the tick processor sent files to
extern FileAreaTable& areenef;   // NEF file areas
extern NefNodeTable& nodenef;    // nodes NEF sent files to

// What the changes of a reading do to the store, for whoever replays them
// (a history) rather than reading a log: the name at `slot` of `table`;
// `name` entered in `table` as the reader enters it (under the fixed
// policy the table's own messages end the run when it is too long or the
// table is full), and its slot; the used slots of `table`.
std::string_view name_in(Table table, int slot);
int enter_in(Table table, std::string_view name);
int used_slots(Table table);

// A change applied: `amount` added to `counter` at `slot` (saturating); a
// run start sets firstdate while it is empty, a run end sets lastdate (the
// 15 characters of a stamp); a tool's flag raised.
void apply_count(StatCounters& counters, Counter counter, int slot,
                 std::int64_t amount);
void apply_date(StatCounters& counters, DateKind kind, std::string_view text);
void apply_flag(Flag flag);
// Whether a tool's flag is raised.
bool flag_raised(Flag flag);

// counter += value, staying at the limit of the signed 64-bit range
// instead of wrapping.
inline void add_count(std::int64_t& counter, std::int64_t value) {
  std::int64_t sum;
  if (__builtin_add_overflow(counter, value, &sum)) {
    sum = value > 0 ? INT64_MAX : INT64_MIN;
  }
  counter = sum;
}

}  // namespace vorlen

#endif  // VORLEN_STORE_STORE_H_

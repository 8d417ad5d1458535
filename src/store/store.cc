/*
 * Turns names into stable slot numbers and keeps the totals counted under those numbers. An
 * insertion goes through probe, which finds the slot or leaves the empty index position for a new
 * name; a name that does not fit goes to insert_outside, where the shared policy decides what
 * happens. The slot then picks a counter, in a fixed array below the table's capacity and in a
 * growing vector from it on. The tables live in run_memory, while the counter functions work on
 * the StatCounters they are given.
 */
#include "store/store.h"

#include <cstdint>
#include <cstring>

#include <sys/mman.h>
#include <unistd.h>

#include "base/fatal.h"

namespace vorlen {

using store_detail::same_bytes;

template <int Width, int Capacity>
int NameTable<Width, Capacity>::probe(std::string_view name, std::uint32_t hash,
                                      std::uint32_t& pos) const {
  constexpr std::uint32_t mask = kIndexSize - 1;
  pos = hash & mask;
  // The index is never more than a quarter full, so the probe meets an
  // empty position soon.
  for (;;) {
    // Pairs with the release store in insert: a thread that sees the entry also sees the slot's
    // text and length.
    const int entry = index_[pos].load(std::memory_order_acquire);
    if (entry == 0) return -1;
    const int slot = entry - 1;
    // Names differing only in case share a hash, so the bytes decide: with "FIDONEWS" stored,
    // "fidonews" fails here and moves on to the next position.
    if (length_[slot] == name.size() &&
        same_bytes(text_[slot], name.data(), name.size())) {
      return slot;
    }
    pos = (pos + 1) & mask;
  }
}

namespace {

// Insertion reads this only in insert_outside, and before looking there for the name. Under kFixed
// even a name already held outside meets the message, so the policy is to be switched while the
// tables are empty.
TablePolicy policy = TablePolicy::kFixed;

}  // namespace

void set_table_policy(TablePolicy to) { policy = to; }
TablePolicy table_policy() { return policy; }

template <int Width, int Capacity>
int NameTable<Width, Capacity>::insert(std::string_view name,
                                       std::uint32_t hash,
                                       const TableMessages& messages) {
  if (name.size() > static_cast<std::size_t>(kLongest)) [[unlikely]] {
    return insert_outside(name, messages.too_long);
  }
  std::uint32_t pos;
  const int found = probe(name, hash, pos);
  if (found >= 0) return found;
  if (count_ >= Capacity) [[unlikely]] {
    return insert_outside(name, messages.full);
  }
  const int slot = count_++;
  // An empty view may carry a null pointer, which memcpy must not get even for 0 bytes.
  if (!name.empty()) std::memcpy(text_[slot], name.data(), name.size());
  text_[slot][name.size()] = '\0';
  length_[slot] = static_cast<unsigned char>(name.size());
  // Stored last, since this is what makes the slot visible to find. The + 1 keeps slot 0 apart
  // from an empty position.
  index_[pos].store(static_cast<std::uint16_t>(slot + 1),
                    std::memory_order_release);
  return slot;
}

template <int Width, int Capacity>
int NameTable<Width, Capacity>::insert_outside(std::string_view name,
                                               const char* message) {
  if (policy == TablePolicy::kFixed) fatal(message);
  if (!outside_) outside_ = std::make_unique<Outside>();
  Outside& out = *outside_;
  const auto at = out.slots.find(name);
  if (at != out.slots.end()) return at->second;
  // Takes its number from the same counter as the names inside, so first appearance order holds
  // across both. A long name arriving third gets slot 2, and by_slot grows to 3 entries, null for
  // slots 0 and 1.
  const int slot = count_++;
  const std::string& text = out.texts.emplace_back(name);
  // The key views the string in the deque, not the caller's bytes, which may be gone after the
  // call.
  out.slots.emplace(std::string_view(text), slot);
  const auto n = static_cast<std::size_t>(slot);
  if (out.by_slot.size() <= n) out.by_slot.resize(n + 1, nullptr);
  out.by_slot[n] = &text;
  // A slot below the capacity is marked, so name() looks outside for it;
  // the index never holds it, so find never reads the mark.
  if (slot < Capacity) length_[slot] = kOutside;
  return slot;
}

template <int Width, int Capacity>
int NameTable<Width, Capacity>::find(std::string_view name,
                                     std::uint32_t hash) const {
  if (name.size() > static_cast<std::size_t>(kLongest)) return -1;
  std::uint32_t pos;
  return probe(name, hash, pos);
}

template <int Width, int Capacity>
void NameTable<Width, Capacity>::clear() {
  // Only what insertions wrote is cleared: the slots from count_ on and the
  // whole index of an empty table are still as they were at program start.
  // A table never filled is not even touched, so a run pays nothing for
  // the memory of the tables its log does not use.
  if (count_ == 0) return;
  outside_.reset();
  // Under the growing policy count_ can pass Capacity, while the arrays inside end there.
  const auto used =
      static_cast<std::size_t>(count_ < Capacity ? count_ : Capacity);
  std::memset(text_, 0, used * sizeof text_[0]);
  std::memset(length_, 0, used * sizeof length_[0]);
  // Hashing scatters the entries, so the whole index is swept. The stores are relaxed and the
  // memsets plain, so no other thread may be in find meanwhile.
  for (std::atomic<std::uint16_t>& entry : index_) {
    entry.store(0, std::memory_order_relaxed);
  }
  count_ = 0;
}

// The member templates are defined in this source file, so other files link only against the sizes
// instantiated here; a table of a new size needs its own line.
template class NameTable<kAreaWidth, kAreaCapacity>;
template class NameTable<kNodeWidth, kNodeCapacity>;
template class NameTable<kAreaWidth, kFileAreaCapacity>;
template class NameTable<kNodeWidth, kNefNodeCapacity>;

RunMemory run_memory;

void release_read_space() {
  // The whole pages of the space: the tables before it share its first.
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto start = reinterpret_cast<std::uintptr_t>(run_memory.read_space);
  // Start is rounded up and end down, so no neighbour's bytes are dropped. With 4096-byte pages
  // and a start of 10240, begin is 12288 and end is 2369536 cut to 2367488.
  const std::uintptr_t begin = (start + page - 1) / page * page;
  const std::uintptr_t end = (start + kReadSpace) / page * page;
  // Advice only: where it is not taken, the pages stay as they are.
  if (end > begin) {
    madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
  }
}

AreaTable& aree = run_memory.aree;
AreaTable& areedup = run_memory.areedup;
NodeTable& nodi = run_memory.nodi;
FileAreaTable& areetick = run_memory.areetick;
NodeTable& nodetick = run_memory.nodetick;
FileAreaTable& areenef = run_memory.areenef;
NefNodeTable& nodenef = run_memory.nodenef;

namespace {

const TableMessages& messages_of(Table table) {
  return layout_of(table).messages;
}

}  // namespace

// The hash must be name_hash(tag): under another one the probe starts elsewhere, and a name
// already held could get a second slot.
int inserisci(std::string_view tag, std::uint32_t hash) {
  return aree.insert(tag, hash, messages_of(Table::kAree));
}
int inserisci(std::string_view tag) { return inserisci(tag, name_hash(tag)); }
int insdupe(std::string_view tag, std::uint32_t hash) {
  return areedup.insert(tag, hash, messages_of(Table::kAreeDup));
}
int insdupe(std::string_view tag) { return insdupe(tag, name_hash(tag)); }
int insn(std::string_view node) {
  return nodi.insert(node, name_hash(node), messages_of(Table::kNodi));
}
int instick(std::string_view tag) {
  return areetick.insert(tag, name_hash(tag), messages_of(Table::kAreeTick));
}
int instick_s(std::string_view node) {
  return nodetick.insert(node, name_hash(node), messages_of(Table::kNodeTick));
}
int insnef(std::string_view tag) {
  return areenef.insert(tag, name_hash(tag), messages_of(Table::kAreeNef));
}
int insnef_s(std::string_view node) {
  return nodenef.insert(node, name_hash(node), messages_of(Table::kNodeNef));
}

bool sqprivflag = false;
bool tickflag = false;
bool nefflag = false;

// Leaves the policy and all counts alone. Slot numbers start over from 0, so counts kept from
// before would fall to other names unless zero_counters is called too.
void reset_store() {
  aree.clear();
  areedup.clear();
  nodi.clear();
  areetick.clear();
  nodetick.clear();
  areenef.clear();
  nodenef.clear();
  sqprivflag = false;
  tickflag = false;
  nefflag = false;
}

void zero_counters(StatCounters& counters) {
  for (const CounterLayout& c : kCounters) {
    const auto slots = static_cast<std::size_t>(layout_of(c.table).capacity);
    std::memset(counter_array(counters, c.counter), 0,
                slots * sizeof(std::int64_t));
    // Swapping with an empty vector also frees the storage, which clear() would keep.
    std::vector<std::int64_t>().swap(
        counters.more[static_cast<int>(c.counter)]);
  }
  std::memset(counters.firstdate, 0, sizeof counters.firstdate);
  std::memset(counters.lastdate, 0, sizeof counters.lastdate);
}

namespace {

// Calls `f` with the name table of `table`.
template <class F>
decltype(auto) with_table(Table table, F&& f) {
  // The last table leaves the switch for the final return, so a table added to the enum without a
  // case would be taken for nodenef. The callable must accept every table type and return the same
  // type for each.
  switch (table) {
    case Table::kAree:
      return f(aree);
    case Table::kAreeDup:
      return f(areedup);
    case Table::kNodi:
      return f(nodi);
    case Table::kAreeTick:
      return f(areetick);
    case Table::kNodeTick:
      return f(nodetick);
    case Table::kAreeNef:
      return f(areenef);
    case Table::kNodeNef:
      break;
  }
  return f(nodenef);
}

}  // namespace

// The slot must be below used_slots(table).
std::string_view name_in(Table table, int slot) {
  return with_table(table, [slot](const auto& t) { return t.name(slot); });
}

int enter_in(Table table, std::string_view name) {
  return with_table(table, [&](auto& t) {
    return t.insert(name, name_hash(name), messages_of(table));
  });
}

int used_slots(Table table) {
  return with_table(table, [](const auto& t) { return t.count(); });
}

// The slot must not be below the capacity. With a capacity of 200, slot 207 gives n = 7 and grows
// the vector to 8 zeroed counts. A later growth may move them, so the reference is for immediate
// use.
std::int64_t& more_count(StatCounters& counters, Counter counter, int slot) {
  std::vector<std::int64_t>& more = counters.more[static_cast<int>(counter)];
  const auto n =
      static_cast<std::size_t>(slot - layout_of(table_of(counter)).capacity);
  if (more.size() <= n) more.resize(n + 1, 0);
  return more[n];
}

std::int64_t count_at(const StatCounters& counters, Counter counter, int slot) {
  const int capacity = layout_of(table_of(counter)).capacity;
  if (slot < capacity) return counter_array(counters, counter)[slot];
  const std::vector<std::int64_t>& more =
      counters.more[static_cast<int>(counter)];
  const auto n = static_cast<std::size_t>(slot - capacity);
  // Reading does not grow the vector: a slot beyond its end was never counted.
  return n < more.size() ? more[n] : 0;
}

void apply_count(StatCounters& counters, Counter counter, int slot,
                 std::int64_t amount) {
  add_count(count_cell(counters, counter, slot), amount);
}

void apply_date(StatCounters& counters, DateKind kind, std::string_view text) {
  char* date = kind == DateKind::kFirst ? counters.firstdate : counters.lastdate;
  // An empty first date counts as not set, so applying an empty text leaves the place open for the
  // next one.
  if (kind == DateKind::kFirst && date[0] != '\0') return;
  // At most 15 characters, leaving the 16th byte for the NUL: "03 Jan 11:00:00 and more" is kept
  // as "03 Jan 11:00:00".
  const std::size_t n = text.size() < 15 ? text.size() : 15;
  if (n > 0) std::memcpy(date, text.data(), n);
  date[n] = '\0';
}

namespace {

bool& flag_of(Flag flag) {
  switch (flag) {
    case Flag::kSqprv:
      return sqprivflag;
    case Flag::kTick:
      return tickflag;
    case Flag::kNef:
      break;
  }
  return nefflag;
}

}  // namespace

// Flags are only raised here; reset_store lowers them.
void apply_flag(Flag flag) { flag_of(flag) = true; }

bool flag_raised(Flag flag) { return flag_of(flag); }

}  // namespace vorlen

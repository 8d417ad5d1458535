#include "store/store.h"

#include <cstring>

#include "store/fatal.h"

namespace vorlen {

namespace {

// Hashes eight bytes at a time: names are short, and the lookup of a tag
// happens for most lines of a log.
inline std::uint32_t hash_name(std::string_view name) {
  constexpr std::uint64_t kMul = 0x9E3779B97F4A7C15ull;
  std::uint64_t hash = name.size() * kMul;
  const char* p = name.data();
  std::size_t n = name.size();
  for (; n >= 8; n -= 8, p += 8) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    hash = (hash ^ word) * kMul;
    hash ^= hash >> 31;
  }
  if (n > 0) {
    std::uint64_t word = 0;
    for (std::size_t i = 0; i < n; ++i) {
      word |= static_cast<std::uint64_t>(static_cast<unsigned char>(p[i]))
              << (8 * i);
    }
    hash = (hash ^ word) * kMul;
    hash ^= hash >> 31;
  }
  return static_cast<std::uint32_t>(hash ^ (hash >> 32));
}

}  // namespace

template <int Width, int Capacity>
int NameTable<Width, Capacity>::insert(std::string_view name) {
  if (name.size() > static_cast<std::size_t>(kLongest)) {
    fatal(too_long_message_);
  }
  constexpr std::uint32_t mask = kIndexSize - 1;
  std::uint32_t pos = hash_name(name) & mask;
  // The index is never more than half full, so the probe meets an empty
  // position soon.
  while (index_[pos] != 0) {
    int slot = index_[pos] - 1;
    if (length_[slot] == name.size() &&
        (name.empty() ||
         std::memcmp(text_[slot], name.data(), name.size()) == 0)) {
      return slot;
    }
    pos = (pos + 1) & mask;
  }
  if (count_ == Capacity) {
    fatal(full_message_);
  }
  int slot = count_++;
  if (!name.empty()) std::memcpy(text_[slot], name.data(), name.size());
  text_[slot][name.size()] = '\0';
  length_[slot] = static_cast<unsigned char>(name.size());
  index_[pos] = static_cast<std::uint16_t>(slot + 1);
  return slot;
}

template <int Width, int Capacity>
void NameTable<Width, Capacity>::clear() {
  count_ = 0;
  std::memset(text_, 0, sizeof text_);
  std::memset(length_, 0, sizeof length_);
  std::memset(index_, 0, sizeof index_);
}

template class NameTable<kAreaWidth, kAreaCapacity>;
template class NameTable<kNodeWidth, kNodeCapacity>;
template class NameTable<kAreaWidth, kFileAreaCapacity>;
template class NameTable<kNodeWidth, kNefNodeCapacity>;

AreaTable aree("Sorry, area tag too long. Ask K.V. for help...\n",
               "Sorry, too much areas. Ask K.V. for help...\n");
AreaTable areedup("Sorry, dupe area tag too long. Ask K.V. for help...\n",
                  "Sorry, too much areas with dupes. Ask K.V. for help...\n");
NodeTable nodi("Sorry, node number too long. Ask K.V. for help...\n",
               "Sorry, too much nodes. Ask K.V. for help...\n");
FileAreaTable areetick("Sorry, tick area tag too long. Ask K.V. for help...\n",
                       "Sorry, too much tick areas. Ask K.V. for help...\n");
NodeTable nodetick("Sorry, tick node number too long. Ask K.V. for help...\n",
                   "Sorry, too much tick nodes. Ask K.V. for help...\n");
FileAreaTable areenef("Sorry, nef area tag too long. Ask K.V. for help...\n",
                      "Sorry, too much nef areas. Ask K.V. for help...\n");
NefNodeTable nodenef("Sorry, nef node number too long. Ask K.V. for help...\n",
                     "Sorry, too much nef nodes. Ask K.V. for help...\n");

int inserisci(std::string_view tag) { return aree.insert(tag); }
int insdupe(std::string_view tag) { return areedup.insert(tag); }
int insn(std::string_view node) { return nodi.insert(node); }
int instick(std::string_view tag) { return areetick.insert(tag); }
int instick_s(std::string_view node) { return nodetick.insert(node); }
int insnef(std::string_view tag) { return areenef.insert(tag); }
int insnef_s(std::string_view node) { return nodenef.insert(node); }

bool sqprivflag = false;
bool tickflag = false;
bool nefflag = false;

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
  std::memset(&counters, 0, sizeof counters);
}

}  // namespace vorlen

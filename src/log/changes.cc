/*
 * Ties the change stream's enum values to the store: a table to its names and its entry function,
 * a counter to its array. To replay a count, enter the name in table_of(counter) with enter_in,
 * then add the amount to counter_array at the slot returned. A slot has meaning only within its
 * own table.
 */
#include "log/changes.h"

#include "store/store.h"

namespace vorlen {

std::string_view name_in(Table table, int slot) {
  switch (table) {
    case Table::kAree:
      return aree.name(slot);
    case Table::kAreeDup:
      return areedup.name(slot);
    case Table::kNodi:
      return nodi.name(slot);
    case Table::kAreeTick:
      return areetick.name(slot);
    case Table::kNodeTick:
      return nodetick.name(slot);
    case Table::kAreeNef:
      return areenef.name(slot);
    case Table::kNodeNef:
      return nodenef.name(slot);
  }
  // Reached only by a value that is no enumerator. Without a default case, compilers can warn when
  // a new table is not handled here.
  return {};
}

// Calls the same entry functions as the line handlers, so replayed names follow the same rules.
int enter_in(Table table, std::string_view name) {
  switch (table) {
    case Table::kAree:
      return inserisci(name);
    case Table::kAreeDup:
      return insdupe(name);
    case Table::kNodi:
      return insn(name);
    case Table::kAreeTick:
      return instick(name);
    case Table::kNodeTick:
      return instick_s(name);
    case Table::kAreeNef:
      return insnef(name);
    case Table::kNodeNef:
      return insnef_s(name);
  }
  return 0;
}

// The pointer leads into `c` itself: adding through it changes the counters but, unlike
// add_change, tells no listener.
std::int64_t* counter_array(StatCounters& c, Counter counter) {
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
      return c.nodenefbytes;
  }
  return nullptr;
}

}  // namespace vorlen

/*
 * Passes one reading's change stream on to several listeners, in the order they were added, and
 * gives the default handling of a batch. The listeners are held by pointer and not owned, so they
 * must outlive the calls.
 */
#include "changes/changes.h"

namespace vorlen {

// The calls stay virtual, as *this is seen as the base class. Three counts and a time whose
// `first` is 2 arrive as count, count, time, count.
void ChangeListener::changes(const ChangeBatch& batch) {
  hand_on(batch, *this);
}

// A listener added later is not heard through a pointer that was null or the sole listener.
ChangeListener* Listeners::single() {
  if (all_.empty()) return nullptr;
  if (all_.size() == 1) return all_.front();
  return this;
}

void Listeners::time(const PieceTime& t) {
  for (ChangeListener* l : all_) l->time(t);
}

void Listeners::count(Counter counter, int slot, std::int64_t amount) {
  for (ChangeListener* l : all_) l->count(counter, slot, amount);
}

void Listeners::changes(const ChangeBatch& batch) {
  // A listener that hears no counts would take a call for each one.
  for (ChangeListener* l : all_) {
    // Asked anew for each batch, so an answer may change between batches.
    if (l->needs_counts()) l->changes(batch);
  }
}

void Listeners::date(DateKind kind, std::string_view text) {
  for (ChangeListener* l : all_) l->date(kind, text);
}

void Listeners::flag(Flag f) {
  for (ChangeListener* l : all_) l->flag(f);
}

void Listeners::problem(std::string_view line) {
  for (ChangeListener* l : all_) l->problem(line);
}

void Listeners::large_counts() {
  for (ChangeListener* l : all_) l->large_counts();
}

CounterTotals* Listeners::take_totals() {
  for (ChangeListener* l : all_) {
    if (CounterTotals* totals = l->take_totals()) return totals;
  }
  return nullptr;
}

void Listeners::reading_end() {
  for (ChangeListener* l : all_) l->reading_end();
}

// One yes is enough, and time() then also reaches the listeners that answered no.
bool Listeners::needs_times() const {
  for (const ChangeListener* l : all_) {
    if (l->needs_times()) return true;
  }
  return false;
}

bool Listeners::needs_counts() const {
  for (const ChangeListener* l : all_) {
    if (l->needs_counts()) return true;
  }
  return false;
}

}  // namespace vorlen

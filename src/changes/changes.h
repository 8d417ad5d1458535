#ifndef VORLEN_CHANGES_CHANGES_H_
#define VORLEN_CHANGES_CHANGES_H_

// The change stream: every change a reading of the log makes to the
// report's state (a count added at a slot of a name table, a date set, a
// tool's flag raised), in log order, with the local time of the piece that
// made it, and the problem lines it met. The reader applies each change to
// the store (store.h) and hands it to its listener; a history's replay
// gives the same stream. Time tables, problem lines, the history's
// recorder and whatever else needs what the log held listen to this
// stream instead of reading the log a second way.
//
// The stream is given on the thread that applies the reader's chunks, so
// a listener may read the name tables (name_in) while it is called: a slot
// named by a change holds its name from that change on. The configured
// areas, entered before the log is read, are not changes.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "store/layout.h"
#include "time/time.h"

namespace vorlen {

// The amounts and stretches that large_counts() announces: with smaller
// amounts and shorter stretches, and counts in the store that stay within
// +/-2^60 where a time() finds them, no sum of a stretch's changes nor any
// count after one of them passes +/-2^62.
constexpr std::int64_t kLargeAmount = std::int64_t{1} << 31;
constexpr std::int64_t kLongStretch = std::int64_t{1} << 29;

// A run of the stream's counts and times handed on at once: the reader
// gives each chunk's counts so, and a listener that sums them runs through
// an array instead of taking a call for every count.
struct CountChange {
  Counter counter;
  int slot;
  std::int64_t amount;
};
// The time of the counts of a batch from the one at index `first` on,
// until the next time's; a time may come after the last count (its
// `first` is then the number of counts).
struct TimeChange {
  PieceTime time;
  std::size_t first;
};
struct ChangeBatch {
  std::span<const CountChange> counts;
  std::span<const TimeChange> times;
};

// The sum of every count a reading adds, of each counter, in wrapping
// arithmetic. Of a stretch short of large counts (large_counts()), the
// difference of two looks at a counter's total is the exact sum of the
// stretch's counts of it, as the counts themselves would add it up.
struct CounterTotals {
  std::uint64_t of[kCounterCount] = {};
  void add(Counter counter, std::int64_t amount) {
    of[static_cast<int>(counter)] += static_cast<std::uint64_t>(amount);
  }
};

// Every member does nothing unless a listener overrides it.
class ChangeListener {
 public:
  virtual ~ChangeListener() = default;
  // The time of the changes that follow, until the next call. Called only
  // when it differs from the time given last; before the first call the
  // time is undated. A reading calls it when the store holds every change
  // made before it and none after it, so that a listener may take the
  // sums of a time from the store instead of from the counts.
  virtual void time(const PieceTime&) {}
  // `amount` added to `counter` at `slot` of table_of(counter): exactly the
  // additions the reader makes by the rules. An addition of 0 that the rules
  // make is a change (and may have entered a new name); an addition the
  // reader makes only to spare a branch (the 0 of a phrase a summary line
  // lacks) is not, and is not given.
  virtual void count(Counter, int /*slot*/, std::int64_t /*amount*/) {}
  // The times and counts of `batch`, as the calls of time() and count()
  // in their order would give them; the reader's way of handing on counts.
  virtual void changes(const ChangeBatch& batch);
  // A run start or end at `text`, the 15 characters of a stamp: every
  // kFirst after the first leaves firstdate as it is; lastdate takes each
  // kLast.
  virtual void date(DateKind, std::string_view /*text*/) {}
  // A tool's flag set (each time the reader sets it).
  virtual void flag(Flag) {}
  // A problem line (mark '!' in column 0, a stamp, a blank in column 17):
  // the text of its piece without the line end. Given before the changes
  // the line makes.
  virtual void problem(std::string_view /*line*/) {}

  // Whether the listener needs the local time of the changes (time()):
  // the reader then notes the times of the pieces, and the logs are read
  // backward first for the years of their stamps (log/logs.h). Without
  // it, time() is never called.
  virtual bool needs_times() const { return false; }
  // Whether the listener hears the counts (count(), changes()): a reader
  // gathers them only then. A reading asks again after each time() and
  // after large_counts().
  virtual bool needs_counts() const { return true; }
  // A reading calls this before a tosser line counts an amount beyond
  // +/-kLargeAmount (of the messages and dupes of a summary line, the
  // bytes of an outbound packet), and before a stretch of more than
  // kLongStretch changes without a time(), also while it hands on counts
  // (of several listeners, one may hear them and another not): a sum of
  // those counts taken from the store might then pass what a count holds
  // (the counts saturate), and the listener may ask for the counts from
  // there on.
  virtual void large_counts() {}

  // A reading asks this before its first change. A listener that needs
  // only each counter's sum over all its slots may return totals of its
  // own: the reading then adds every count to them, and the listener
  // looks at them at each time() and at reading_end() instead of hearing
  // the counts (while its needs_counts() says so). Null, the default,
  // for none.
  virtual CounterTotals* take_totals() { return nullptr; }
  // The reading has given every change it makes.
  virtual void reading_end() {}
};

// Calls listener.time() and listener.count() for the changes of `batch` in
// their order. Given a listener's own final class, the calls are made
// without a virtual call, for a listener's changes().
template <class Listener>
void hand_on(const ChangeBatch& batch, Listener& listener) {
  auto time = batch.times.begin();
  const auto times_end = batch.times.end();
  for (std::size_t i = 0; i < batch.counts.size(); ++i) {
    for (; time != times_end && time->first <= i; ++time) {
      listener.time(time->time);
    }
    const CountChange& c = batch.counts[i];
    listener.count(c.counter, c.slot, c.amount);
  }
  for (; time != times_end; ++time) listener.time(time->time);
}

// The changes handed on to several listeners, in the order they were
// added.
class Listeners final : public ChangeListener {
 public:
  void add(ChangeListener& listener) { all_.push_back(&listener); }
  bool empty() const { return all_.empty(); }
  // The one listener to give a reading: null for none, the listener itself
  // for one, this for several.
  ChangeListener* single();

  void time(const PieceTime& t) override;
  void count(Counter counter, int slot, std::int64_t amount) override;
  void changes(const ChangeBatch& batch) override;
  void date(DateKind kind, std::string_view text) override;
  void flag(Flag f) override;
  void problem(std::string_view line) override;
  void large_counts() override;
  // The first listener's totals that takes them; the others are not
  // asked, and so hear the counts.
  CounterTotals* take_totals() override;
  void reading_end() override;
  // Whether any of the listeners does.
  bool needs_times() const override;
  bool needs_counts() const override;

 private:
  std::vector<ChangeListener*> all_;
};

}  // namespace vorlen

#endif  // VORLEN_CHANGES_CHANGES_H_

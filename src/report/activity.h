#ifndef VORLEN_REPORT_ACTIVITY_H_
#define VORLEN_REPORT_ACTIVITY_H_

// Which echo areas and links went quiet (--activity): the messages tossed
// and the dupes of each area, and the messages received from and the bytes
// packed for each node, by local day. ActivityDays listens to the reader's
// change stream, or is filled from a history's day rows; the report's two
// activity sections are made from it (model.h).

#include <climits>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "changes/changes.h"
#include "store/store.h"
#include "time/time.h"

namespace vorlen {

// The order of the echo area activity rows (--activity=ORDER).
enum class ActivityOrder : std::uint8_t {
  kLast,   // the last day with traffic, newest first (the default)
  kName,   // the tag
  kTotal,  // messages tossed, most first
  kDaily,  // messages a day, most first
  kFirst,  // the first day with traffic, newest first
  kDupes,  // dupes, most first
};

// "last", "name", ...: the order, or nullopt for another text.
std::optional<ActivityOrder> parse_activity_order(std::string_view text);

// The four counts the activity sections follow, each of one counter.
enum class ActivityKind : std::uint8_t { kTossed, kDupes, kReceived, kSent };
constexpr int kActivityKindCount = 4;
constexpr Counter kActivityCounters[kActivityKindCount] = {
    Counter::kAreeToss, Counter::kDupeCount, Counter::kNodeMsgs,
    Counter::kNodeBytes};

// The node `name` as the link activity names it: without a point ".0",
// which the packets' "Orig=" has and the mail packed for the node has not,
// so that both ways of one node meet in one row.
std::string_view link_name(std::string_view name);

// The days a reading keeps whole of each name: the last seven days of its
// span are among a name's last seven days met.
constexpr std::size_t kRecentDays = 7;

// One name's counts of one kind: a sum a day in increasing order, and the
// sum of the changes made before any stamped piece. A reading's series
// keeps its last kRecentDays days whole, in a ring of its own, and folds
// the days before them into sums, as its span holds them all: so a year of
// a hub's log takes a few hundred bytes a name, held together where each
// change finds them.
struct ActivitySeries {
  struct DayCount {
    std::int64_t day;  // from 1970-01-01
    std::int64_t count;
  };
  bool folds = false;      // a reading's: the ring, folding the older days
  bool folded = false;     // a day has been folded
  std::uint8_t first = 0;  // the ring's oldest day, and its days
  std::uint8_t held = 0;
  DayCount ring[kRecentDays] = {};
  // Without folding (a history's counts): every day given.
  std::vector<DayCount> days;
  std::int64_t undated = 0;
  // The days folded (or summed elsewhere): the first and last with a count
  // above 0 (up to the span's end, before it too), their number in the
  // span and the sum of the folded days of the span.
  std::optional<std::int64_t> folded_first;
  std::optional<std::int64_t> folded_last;
  std::int64_t folded_days = 0;
  std::int64_t folded_total = 0;

  void add(std::optional<std::int64_t> day, std::int64_t amount);
  // The days kept whole, in increasing order.
  std::vector<DayCount> kept() const;
  // Takes `day`, with a count above 0, among the first and last folded.
  void fold_day(std::int64_t day);

 private:
  void fold(const DayCount& d);
  void add_to_ring(std::int64_t day, std::int64_t amount);
  DayCount& at(std::size_t i) { return ring[(first + i) % kRecentDays]; }
};

class ActivityDays final : public ChangeListener {
 public:
  // Looked up by string_view without a copy of the name.
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const {
      return std::hash<std::string_view>{}(name);
    }
  };
  using Names = std::unordered_map<std::string, ActivitySeries, NameHash,
                                   std::equal_to<>>;

  // The reading's changes.
  void time(const PieceTime& t) override;
  void count(Counter counter, int slot, std::int64_t amount) override;
  void changes(const ChangeBatch& batch) override;
  bool needs_times() const override { return true; }
  bool needs_counts() const override { return store_ == nullptr; }
  void large_counts() override;

  // Takes a reading's sums of a day from `counters` when the day changes,
  // instead of from its counts, which the reader then does not gather: a
  // look at every slot of four counters a day, where a reading with a
  // call a count took 60% longer than one without. Call before a reading
  // that starts with the counters at 0. The counts serve again from where
  // the reader calls large_counts(), where a count in the store passes
  // +/-2^60, or once the looks have taken kStoreLooks slots, so that a log
  // whose days change every few lines costs no more than with the counts.
  static constexpr std::int64_t kStoreLooks = std::int64_t{1} << 26;
  void sum_from_store(const StatCounters& counters,
                      std::int64_t looks = kStoreLooks) {
    store_ = &counters;
    looks_left_ = looks;
  }

  // Counts from elsewhere (a history): a day's count (`day` nullopt for
  // the undated); days of the span summed, `days` of them with a count
  // above 0, the first and last of those; the first and last day with a
  // count above 0 before the span.
  void add(ActivityKind kind, std::string_view name,
           std::optional<std::int64_t> day, std::int64_t amount);
  void add_sums(ActivityKind kind, std::string_view name, std::int64_t total,
                std::int64_t days, std::optional<std::int64_t> first,
                std::optional<std::int64_t> last);
  void add_before(ActivityKind kind, std::string_view name,
                  std::optional<std::int64_t> first,
                  std::optional<std::int64_t> last);
  // The span's days, first and last, and the first day anything is known
  // of (a history's first recorded day): a reading's span is that of its
  // stamped pieces, and it knows nothing before.
  void set_span(std::int64_t first, std::int64_t last, std::int64_t known);

  bool dated() const { return dated_; }
  std::int64_t span_first() const { return span_first_; }
  std::int64_t span_last() const { return span_last_; }
  std::int64_t known_first() const { return known_first_; }
  // Every name met of `kind` with its series; nodes by link_name.
  const Names& of(ActivityKind kind) const {
    flush();
    return names_[static_cast<int>(kind)];
  }

 private:
  ActivitySeries& series(ActivityKind kind, std::string_view name) const;

  bool dated_ = false;
  std::int64_t span_first_ = 0;
  std::int64_t span_last_ = 0;
  std::int64_t known_first_ = 0;
  // The day of the changes that follow; none while undated.
  std::optional<std::int64_t> day_;
  mutable Names names_[kActivityKindCount];
  // What a slot of a reading's tables holds of its day: the changes of
  // one day of one name are added up here, in a small array that stays in
  // the cache, and given to the name's series when the name's traffic
  // moves to another day (a change per series looked up took a third of
  // the reading's time again). Traffic of another day waits, added up, for
  // the end of the stretch of the reading's own day, and takes the slot
  // then only when its sum is not 0: so the series hear the same days
  // whether a stretch's traffic came from its changes or from the store.
  struct SlotDay {
    std::int64_t day = kNoDay;
    std::int64_t count = 0;
    ActivitySeries* series = nullptr;  // found once a slot
    std::int64_t waiting = 0;          // of day_, while `waits`
    bool waits = false;
  };
  static constexpr std::int64_t kNoDay = INT64_MIN;
  // Gives the days the slots hold to their series; `of` calls it, so that
  // what is read is whole.
  void flush() const;
  // The stretch of day_ ends: the traffic that waited takes its slots.
  void end_stretch() const;
  // The sum `sum` of a stretch of day `day` for `slot` of `kind`.
  void hold(int kind, int slot, std::int64_t day, std::int64_t sum) const;
  mutable std::vector<SlotDay> slots_[kActivityKindCount];
  mutable bool holding_ = false;  // a slot holds a day
  struct Waiting {
    int kind;
    int slot;
  };
  mutable std::vector<Waiting> waiting_;
  // The slot's series, found once.
  ActivitySeries& series_at(int kind, int slot) const;
  // With sum_from_store: gives what each slot counted since the last look,
  // on day_, to the slot (hold); the `last` look, before the counts serve,
  // leaves a sum for another day than the slot's waiting, as count() keeps
  // it. A look that finds a count past +/-2^60, or spends the looks,
  // leaves the store.
  void take_from_store(bool last = false) const;
  // Goes back to the counts, after a last look at the store.
  void leave_store() const;
  mutable const StatCounters* store_ = nullptr;
  mutable std::vector<std::int64_t> seen_[kActivityKindCount];
  struct Changed {
    std::size_t slot;
    std::int64_t sum;
  };
  mutable std::vector<Changed> changed_;  // of a look, for its room
  mutable std::int64_t looks_left_ = 0;
  // Elements of an unordered_map stay where they are: the slots point to
  // them.
};

}  // namespace vorlen

#endif  // VORLEN_REPORT_ACTIVITY_H_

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
  bool needs_times() const override { return true; }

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
  ActivitySeries& series(ActivityKind kind, std::string_view name);

  bool dated_ = false;
  std::int64_t span_first_ = 0;
  std::int64_t span_last_ = 0;
  std::int64_t known_first_ = 0;
  // The day of the changes that follow; none while undated.
  std::optional<std::int64_t> day_;
  mutable Names names_[kActivityKindCount];
  // What a slot of a reading's tables holds of its day: the changes of
  // one day of one name are added up here, in a small array that stays in
  // the cache, and given to the name's series when the day changes (a
  // change per series looked up took a third of the reading's time again).
  struct SlotDay {
    std::int64_t day = kNoDay;
    std::int64_t count = 0;
    ActivitySeries* series = nullptr;  // found once a slot
  };
  static constexpr std::int64_t kNoDay = INT64_MIN;
  // Gives the days the slots hold to their series; `of` calls it, so that
  // what is read is whole.
  void flush() const;
  mutable std::vector<SlotDay> slots_[kActivityKindCount];
  // Elements of an unordered_map stay where they are: the slots point to
  // them.
};

}  // namespace vorlen

#endif  // VORLEN_REPORT_ACTIVITY_H_

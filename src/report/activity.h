#ifndef VORLEN_REPORT_ACTIVITY_H_
#define VORLEN_REPORT_ACTIVITY_H_

// Which echo areas and links went quiet (--activity): the messages tossed
// and the dupes of each area, and the messages received from and the bytes
// packed for each node, by local day. ActivityDays listens to the reader's
// change stream, or is filled from a history's day rows; the report's two
// activity sections are made from it (model.h).

#include <cstdint>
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

// One name's counts of one kind: a sum a day, days in increasing order,
// and the sum of the changes made before any stamped piece.
struct ActivitySeries {
  struct DayCount {
    std::int64_t day;  // from 1970-01-01
    std::int64_t count;
  };
  std::vector<DayCount> days;
  std::int64_t undated = 0;

  void add(std::optional<std::int64_t> day, std::int64_t amount);
};

class ActivityDays final : public ChangeListener {
 public:
  using Names = std::unordered_map<std::string, ActivitySeries>;

  // The reading's changes.
  void time(const PieceTime& t) override;
  void count(Counter counter, int slot, std::int64_t amount) override;
  bool needs_times() const override { return true; }

  // A count from elsewhere (a history's day rows); `day` nullopt for the
  // undated.
  void add(ActivityKind kind, std::string_view name,
           std::optional<std::int64_t> day, std::int64_t amount);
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
  Names names_[kActivityKindCount];
  // The series of each slot of a reading's tables, found once a slot:
  // elements of an unordered_map stay where they are.
  std::vector<ActivitySeries*> slots_[kActivityKindCount];
};

}  // namespace vorlen

#endif  // VORLEN_REPORT_ACTIVITY_H_

/*
 * Checks that changes sent to a group of listeners arrive complete and in order. Two recording
 * listeners append one text line per call to a single shared log, so it shows both what each heard
 * and how their calls interleave. The first test sends changes one at a time and expects the two
 * listeners to alternate; the second sends one batch and expects all of it at the first listener
 * before any of it at the second.
 */
#include "changes/changes.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vorlen {
namespace {

// Writes down what it hears, after its name.
class Heard final : public ChangeListener {
 public:
  // The log is held by reference, so it must outlive the listener.
  Heard(std::vector<std::string>& log, const char* name, bool times)
      : log_(log), name_(name), times_(times) {}
  bool needs_times() const override { return times_; }
  void time(const PieceTime& t) override {
    log_.push_back(name_ + " time " + t.day.iso());
  }
  void count(Counter counter, int slot, std::int64_t amount) override {
    log_.push_back(name_ + " " + layout_of(counter).name + " " +
                   std::to_string(slot) + " " + std::to_string(amount));
  }
  void date(DateKind kind, std::string_view text) override {
    log_.push_back(name_ + (kind == DateKind::kFirst ? " first " : " last ") +
                   std::string(text));
  }
  void flag(Flag f) override {
    // The enumerator's number is logged, so the "flag 2" expected below depends on the order of
    // Flag.
    log_.push_back(name_ + " flag " + std::to_string(static_cast<int>(f)));
  }
  void problem(std::string_view line) override {
    log_.push_back(name_ + " problem " + std::string(line));
  }

 private:
  std::vector<std::string>& log_;
  std::string name_;
  bool times_;
};

TEST(ListenersTest, EveryChangeReachesEachListenerInTurn) {
  std::vector<std::string> log;
  Heard a(log, "a", false);
  Heard b(log, "b", true);
  Listeners none;
  EXPECT_EQ(none.single(), nullptr);
  EXPECT_FALSE(none.needs_times());

  Listeners one;
  one.add(a);
  EXPECT_EQ(one.single(), &a);
  EXPECT_FALSE(one.needs_times());

  Listeners both;
  both.add(a);
  both.add(b);
  // Two listeners make the group itself the target, where one alone was returned directly. ASSERT
  // stops the test here, since the pointer is dereferenced below.
  ASSERT_EQ(both.single(), &both);
  // One listener that needs times is enough for the group; a, which does not, is still sent them.
  EXPECT_TRUE(both.needs_times());
  ChangeListener& stream = *both.single();
  stream.time({true, Day::of(2026, 12, 18), 7});
  stream.count(Counter::kAreeToss, 3, 12);
  stream.date(DateKind::kFirst, "18 Dec 07:00:00");
  stream.flag(Flag::kNef);
  stream.problem("! 18 Dec 07:00:01 SQSH Bad pwd");
  const std::vector<std::string> expected = {
      "a time 2026-12-18",  "b time 2026-12-18",
      "a areetoss 3 12",    "b areetoss 3 12",
      "a first 18 Dec 07:00:00", "b first 18 Dec 07:00:00",
      "a flag 2",           "b flag 2",
      "a problem ! 18 Dec 07:00:01 SQSH Bad pwd",
      "b problem ! 18 Dec 07:00:01 SQSH Bad pwd"};
  EXPECT_EQ(log, expected);
}

// A batch reaches each listener as the calls of its times and counts in
// their order: a time before the first count, two before one count, and
// one after the last.
TEST(ListenersTest, BatchIsHeardAsItsCallsInOrder) {
  std::vector<std::string> log;
  Heard a(log, "a", true);
  Heard b(log, "b", true);
  Listeners both;
  both.add(a);
  both.add(b);
  const CountChange counts[] = {{Counter::kAreeToss, 1, 5},
                                {Counter::kNodeBytes, 0, 7},
                                {Counter::kAreeScan, 2, 0}};
  // The number after each time is how many counts precede it: both 1s fall between the first and
  // second counts, and 3, the size of `counts`, comes after the last.
  const TimeChange times[] = {{{true, Day::of(2026, 1, 1), 0}, 0},
                              {{true, Day::of(2026, 1, 2), 0}, 1},
                              {{true, Day::of(2026, 1, 3), 0}, 1},
                              {{true, Day::of(2026, 1, 4), 0}, 3}};
  both.changes(ChangeBatch{counts, times});
  std::vector<std::string> expected;
  for (const char* name : {"a", "b"}) {
    const std::string n = name;
    for (const char* line :
         {" time 2026-01-01", " areetoss 1 5", " time 2026-01-02",
          " time 2026-01-03", " nodebytes 0 7", " areescan 2 0",
          " time 2026-01-04"}) {
      expected.push_back(n + line);
    }
  }
  EXPECT_EQ(log, expected);
}

}  // namespace
}  // namespace vorlen

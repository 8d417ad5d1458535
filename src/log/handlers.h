#ifndef VORLEN_LOG_HANDLERS_H_
#define VORLEN_LOG_HANDLERS_H_

// Inside readlog (log/readlog.h): what the reader carries from one line to
// the next, the examination of one piece, and the handlers of the lines of
// the tosser, SqPrv, the tick processor and NEF, with the tosser's lines
// read ahead of applying them. For the reader's own files, its tests, the
// fuzzer and the benchmarks; callers use readlog.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "changes/changes.h"
#include "log/line.h"
#include "log/pieces.h"
#include "store/store.h"

namespace vorlen {

// A text of at most N bytes held in place; longer input is cut to N.
template <std::size_t N>
class FixedText {
 public:
  void assign(std::string_view text) {
    size_ = text.size() < N ? text.size() : N;
    // An empty view may hold no pointer at all, which memcpy must not see.
    if (size_ > 0) std::memcpy(data_, text.data(), size_);
  }
  void clear() { size_ = 0; }
  bool empty() const { return size_ == 0; }
  std::string_view view() const { return std::string_view(data_, size_); }

 private:
  char data_[N];
  std::size_t size_ = 0;
};

// The changes of a reading on their way to its listener: counts are
// gathered and handed on as one batch (ChangeListener::changes) when the
// reader has applied a chunk, or sooner when the batch is full; a time, a
// date, a flag or a problem line hands on the batch before it first, so the
// listener hears the stream in its order, and hears a time when the store
// holds every change made before it. A count so costs the reader a store
// into an array, not a virtual call.
class PendingChanges final : public ChangeListener {
 public:
  explicit PendingChanges(ChangeListener& listener) : listener_(listener) {}
  PendingChanges(const PendingChanges&) = delete;
  PendingChanges& operator=(const PendingChanges&) = delete;

  [[gnu::always_inline]] void add(Counter counter, int slot,
                                  std::int64_t amount) {
    if (count_size_ == kCounts) [[unlikely]]
      flush();
    counts_[count_size_++] = CountChange{counter, slot, amount};
  }
  void time(const PieceTime& t) override {
    flush();
    listener_.time(t);
  }
  void count(Counter counter, int slot, std::int64_t amount) override {
    add(counter, slot, amount);
  }
  void changes(const ChangeBatch& batch) override {
    flush();
    listener_.changes(batch);
  }
  void date(DateKind kind, std::string_view text) override {
    flush();
    listener_.date(kind, text);
  }
  void flag(Flag f) override {
    flush();
    listener_.flag(f);
  }
  void problem(std::string_view line) override {
    flush();
    listener_.problem(line);
  }
  void large_counts() override {
    flush();
    listener_.large_counts();
  }
  bool needs_times() const override { return listener_.needs_times(); }
  bool needs_counts() const override { return listener_.needs_counts(); }
  CounterTotals* take_totals() override { return listener_.take_totals(); }
  void reading_end() override {
    flush();
    listener_.reading_end();
  }

  // Hands on what was gathered.
  void flush() {
    if (count_size_ == 0) return;
    listener_.changes(ChangeBatch{
        std::span<const CountChange>(counts_, count_size_), {}});
    count_size_ = 0;
  }

 private:
  // A chunk of the log makes a few thousand counts; its times change once
  // an hour of the log.
  static constexpr std::size_t kCounts = 4096;
  ChangeListener& listener_;
  std::size_t count_size_ = 0;
  CountChange counts_[kCounts];
};

// What the reader carries from one line to the next during one read.
struct ReaderState {
  bool firstflag = false;       // a tosser run start has been seen
  bool has_orignode = false;    // the packet being tossed has an origin
  int orignode_slot = -1;       // its slot in nodi, once looked up
  FixedText<256> orignode;      // its text, while its slot is not known
  FixedText<49> sqprivarea;     // area of the latest SqPrv "Processing"
  FixedText<256> tickarea;      // area of the latest tick "AREA: "
  std::int64_t nefsize = 0;     // size of the latest NEF received file
  ChangeListener* listener = nullptr;  // told of every change, when set
  // Where the listener's counts are gathered for it: null when it hears
  // none (ChangeListener::needs_counts). With a listener, `gatherer` is
  // where they go whenever it does.
  PendingChanges* pending = nullptr;
  PendingChanges* gatherer = nullptr;
  // The listener's totals (ChangeListener::take_totals), when it keeps
  // them.
  CounterTotals* totals = nullptr;
};

// Gathers the counts for the listener from now on when it hears them.
inline void ask_for_counts(ReaderState& state) {
  if (state.gatherer == nullptr) return;
  state.pending = state.gatherer->needs_counts() ? state.gatherer : nullptr;
}

// Whether `amount` lies beyond +/-kLargeAmount (changes/changes.h).
[[gnu::always_inline]] inline bool large_amount(std::int64_t amount) {
  constexpr auto kLarge = static_cast<std::uint64_t>(kLargeAmount);
  return static_cast<std::uint64_t>(amount) + kLarge > 2 * kLarge;
}

// Before counts that ChangeListener::large_counts announces: the listener
// is told, and heard again. Told even while it hears the counts: of
// several listeners, one may hear them while another sums from the store.
inline void before_large_counts(ReaderState& state) {
  if (state.listener == nullptr) return;
  state.listener->large_counts();
  ask_for_counts(state);
}

// Whether the text of a piece is a problem line: the mark '!' in column 0,
// a time stamp in columns 2 to 16 and a blank in column 17.
bool is_problem_line(std::string_view text);

// Adds `amount` to the count of `counter` at `slot`, and gathers the
// change for the listener.
[[gnu::always_inline]] inline void add_change(const ReaderState& state,
                                              StatCounters& counters,
                                              Counter counter, int slot,
                                              std::int64_t amount) {
  add_count(count_cell(counters, counter, slot), amount);
  if (state.totals != nullptr) [[unlikely]] {
    state.totals->add(counter, amount);
  }
  if (state.pending != nullptr) [[unlikely]] {
    state.pending->add(counter, slot, amount);
  }
}

// Sets a tool's flag and tells the listener.
inline void raise_flag(const ReaderState& state, bool& flag, Flag which) {
  flag = true;
  if (state.listener != nullptr) [[unlikely]] state.listener->flag(which);
}

// Examines one piece as the read loop does: the NUL and length rules, then
// the tosser, SqPrv, tick and NEF handlers in that order.
void examine_piece(const PieceText& text, ReaderState& state,
                   StatCounters& counters);
// The same for one piece given whole, line end included.
void examine_piece(std::string_view piece, ReaderState& state,
                   StatCounters& counters);

// The handlers, each given the piece's text without its line end; each
// tests its own tag first.
void tosser_line(std::string_view line, ReaderState& state,
                 StatCounters& counters);

// What a tosser summary line (message text starting with three blanks)
// adds: the upper-cased tag and the numbers after "(Toss=", "Sent=" and
// "Dupe=", 0 for those of the phrases it lacks.
struct AreaSummary {
  std::string_view tag;
  std::uint32_t tag_hash = 0;  // name_hash(tag)
  std::int64_t toss = 0;
  std::int64_t sent = 0;
  std::int64_t dupe = 0;
  bool has_toss = false;
  bool has_sent = false;
  bool has_dupe = false;
  // The tag's slots in aree and areedup when it was already there, found
  // beforehand; -1 to look the tag up when the summary is applied.
  int area_slot = -1;
  int dupe_slot = -1;
};

// The positions of '=' and 'f' in a line, which the tosser's phrases
// contain.
using PhraseMarks = line::CharMarks<'=', 'f'>;

// An outbound packet of a tosser line ("...ing mail for"): the node it
// goes to and its size.
struct OutboundMail {
  std::string_view node;
  std::int64_t bytes = 0;
};

// What the tosser's handling of a line that carries the tosser's tag
// needs, found from the line alone and its PhraseMarks: nothing at all,
// only apply_summary with `summary` (a summary line that names no packet
// origin and no outbound mail), only apply_origin with `origin` (a line that
// names a packet origin and nothing else), only apply_outbound with `mail`
// (an outbound packet and nothing else), or tosser_line. Reads the line
// only, so it may run on any thread; the tag goes into `tag_buffer`, which
// holds at least kMaxPiece bytes.
enum class TosserLine { kNothing, kSummary, kOrigin, kOutbound, kOther };
TosserLine read_tosser_line(std::string_view line, const PhraseMarks& marks,
                            AreaSummary& summary, std::string_view& origin,
                            OutboundMail& mail, char* tag_buffer);
// The common summary line read straight from the bytes: when the piece at
// `start` (of `available` bytes, as for cut_piece) is a summary line of
// fewer than kPlainSummaryLookahead characters with its tag right at
// column 26, holding no NUL, no packet origin and no outbound mail, reads
// it as read_tosser_line would (a summary with none of the phrases has
// none of has_toss, has_sent and has_dupe) and returns the bytes the piece
// takes. Returns 0, having read nothing, for any other piece, and when
// fewer than kPlainSummaryLookahead bytes are available. The tag is its
// upper-cased copy in `tag_buffer`, which holds at least kMaxPiece bytes.
// Saves 25% of a 1 GiB run. It uses SSE2; elsewhere it takes no line and
// cutting the piece and read_tosser_line, its plain twin, read them all.
constexpr std::size_t kPlainSummaryLookahead = 128;
std::size_t read_plain_summary(const char* start, std::size_t available,
                               AreaSummary& summary, char* tag_buffer);
// Counts an outbound packet for its node.
void apply_outbound(const OutboundMail& mail, const ReaderState& state,
                    StatCounters& counters);
// The origin of the packet being tossed is `origin` from now on;
// `node_slot` is its slot in nodi when it was looked up beforehand, or -1.
void apply_origin(std::string_view origin, ReaderState& state,
                  int node_slot = -1);
// Whether a summary counts an amount beyond +/-kLargeAmount.
inline bool counts_large(const AreaSummary& summary) {
  return large_amount(summary.toss) || large_amount(summary.sent) ||
         large_amount(summary.dupe);
}
// Adds what a summary counts. Inline: it runs once a summary line, on the
// thread that applies the chunks.
inline void apply_summary(const AreaSummary& summary, ReaderState& state,
                          StatCounters& counters) {
  const std::string_view tag = summary.tag;
  // "(Toss=" and "Sent=" count for the same area: one lookup serves both.
  int area = summary.area_slot;
  const auto area_slot = [&] {
    if (area < 0) area = inserisci(tag, summary.tag_hash);
    return area;
  };

  if (area >= 0) {
    // The area was found beforehand, so no lookup decides anything here:
    // a phrase the line lacks adds its 0, which is no change. A slot found
    // beforehand is one below the capacity, in the counters' arrays.
    add_count(counters.areetoss[area], summary.toss);
    add_count(counters.areescan[area], summary.sent);
    if (state.totals != nullptr) [[unlikely]] {
      state.totals->add(Counter::kAreeToss, summary.toss);
      state.totals->add(Counter::kAreeScan, summary.sent);
    }
    if (state.pending != nullptr) [[unlikely]] {
      if (summary.has_toss) {
        state.pending->add(Counter::kAreeToss, area, summary.toss);
      }
      if (summary.has_sent) {
        state.pending->add(Counter::kAreeScan, area, summary.sent);
      }
    }
  } else {
    if (summary.has_toss && !tag.empty()) {
      const int slot = area_slot();
      add_change(state, counters, Counter::kAreeToss, slot, summary.toss);
    }
    if (summary.has_sent && !tag.empty()) {
      const int slot = area_slot();
      add_change(state, counters, Counter::kAreeScan, slot, summary.sent);
    }
  }
  if (summary.has_toss) {
    if (state.has_orignode) {
      // The origin stays the same for every summary of its packet.
      if (state.orignode_slot < 0) {
        state.orignode_slot = insn(state.orignode.view());
      }
      add_change(state, counters, Counter::kNodeMsgs, state.orignode_slot,
                 summary.toss);
    }
  }
  if (summary.has_dupe && !tag.empty()) {
    const int slot = summary.dupe_slot >= 0
                         ? summary.dupe_slot
                         : insdupe(tag, summary.tag_hash);
    add_change(state, counters, Counter::kDupeCount, slot, summary.dupe);
  }
}
void sqprv_line(std::string_view line, ReaderState& state,
                StatCounters& counters);
void tick_line(std::string_view line, ReaderState& state,
               StatCounters& counters);
void nef_line(std::string_view line, ReaderState& state,
              StatCounters& counters);

}  // namespace vorlen

#endif  // VORLEN_LOG_HANDLERS_H_

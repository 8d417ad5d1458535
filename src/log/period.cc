#include "log/period.h"

#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <thread>

#include "base/bytes.h"
#include "base/io.h"
#include "base/processors.h"
#include "log/pieces.h"
#include "log/source.h"

namespace vorlen {

namespace {

// The times and years of the stamped pieces of one file, met from its end
// backward: the last stamp takes its year from the file's anchor, each one
// before it from the year rule and the stamp met just before (stamp_year).
class BackwardStamps {
 public:
  // A new file begins, anchored at `anchor`.
  void start_file(std::time_t anchor) {
    anchor_ = anchor;
    has_next_ = false;
  }

  // Whether the piece whose first kStampEnd bytes are at c has the stamp
  // met last, as most pieces have: then it has its time and year too. Two
  // loads compare the 15 characters.
  [[gnu::always_inline]] bool same_as_last(const char* c) const {
    const char* s = c + 2;
    return has_next_ && load8(s) == next_head_ && load8(s + 7) == next_tail_ &&
           c[0] != '\0' && c[1] != '\0';
  }

  // Reads the stamp of a piece unlike the one met last, whose first
  // kStampEnd bytes are at c: false when it has none. With `year_break`,
  // also tells whether going forward from this stamp (following_year)
  // would miss the year of the stamp met last.
  bool read(const char* c, bool* year_break) {
    if (c[0] == '\0' || c[1] == '\0' || c[0] == '\n' || c[1] == '\n') {
      return false;
    }
    const char* s = c + 2;
    std::time_t t;
    if (has_next_ && std::memcmp(s, next_bytes_, kDayMonthBytes) == 0) {
      // The same day: the same year.
      Stamp stamp = next_stamp_;
      if (!read_clock(s + kDayMonthBytes, stamp)) return false;
      t = clock_.at(stamp, next_year_);
      next_stamp_ = stamp;
    } else {
      Stamp stamp;
      if (!read_day_month(s, stamp) || !read_clock(s + kDayMonthBytes, stamp)) {
        return false;
      }
      std::optional<DatedStamp> after;
      if (has_next_) after = DatedStamp{next_year_, next_time_};
      const std::int64_t later_year = next_year_;
      next_year_ = stamp_year(stamp, after, anchor_, clock_);
      if (year_break != nullptr && has_next_) {
        *year_break =
            following_year(next_stamp_, stamp, next_year_) != later_year;
      }
      t = clock_.at(stamp, next_year_);
      next_stamp_ = stamp;
      has_next_ = true;
    }
    std::memcpy(next_bytes_, s, kStampBytes);
    next_head_ = load8(s);
    next_tail_ = load8(s + 7);
    next_time_ = t;
    return true;
  }

  // The time and year of the stamp met last.
  std::time_t time() const { return next_time_; }
  std::int64_t year() const { return next_year_; }

  // Makes the stamp at c (its piece's first kStampEnd bytes), in `year`,
  // the one met last, as if read; false when c holds no stamp.
  bool seed(const char* c, std::int64_t year) {
    if (c[0] == '\0' || c[1] == '\0' || c[0] == '\n' || c[1] == '\n') {
      return false;
    }
    const char* s = c + 2;
    Stamp stamp;
    if (!read_day_month(s, stamp) || !read_clock(s + kDayMonthBytes, stamp)) {
      return false;
    }
    next_year_ = year;
    next_stamp_ = stamp;
    next_time_ = clock_.at(stamp, year);
    has_next_ = true;
    std::memcpy(next_bytes_, s, kStampBytes);
    next_head_ = load8(s);
    next_tail_ = load8(s + 7);
    return true;
  }

  // Whether the stamps before this one's and `other`'s are given the same
  // years and times: the same stamp met last, in the same year, or none.
  bool same_state(const BackwardStamps& other) const {
    if (anchor_ != other.anchor_ || has_next_ != other.has_next_) return false;
    if (!has_next_) return true;
    return std::memcmp(next_bytes_, other.next_bytes_, kStampBytes) == 0 &&
           next_year_ == other.next_year_ && next_time_ == other.next_time_;
  }

 private:
  StampClock clock_;
  std::time_t anchor_ = 0;
  // The stamp met last: the stamped piece after the ones still to come.
  bool has_next_ = false;
  char next_bytes_[kStampBytes] = {};
  std::uint64_t next_head_ = 0;  // its first and last eight characters
  std::uint64_t next_tail_ = 0;
  Stamp next_stamp_{};
  std::int64_t next_year_ = 0;
  std::time_t next_time_ = 0;
};

// Reads a file backward from its end through one buffer, and hands the
// pieces that reach past a stamp's place to Visitor::piece(offset, c), from
// the last to the first, with c at the piece's first kStampEnd bytes; a
// piece is cut as the forward reading cuts it. Stops when the visitor
// returns false. The visitor derives from it, so that its calls cost no
// more than its own.
template <class Visitor>
class BackwardPieces {
 protected:
  explicit BackwardPieces(std::size_t buffer_size)
      : capacity_(buffer_size < kAuxBytes ? kAuxBytes : buffer_size),
        buffer_(new char[capacity_]) {}

  // A failed read throws QuietFailure instead of ending the run, so that
  // the caller can read the file again the ordinary way, with its message.
  struct QuietFailure {};
  void fail_quietly() { quiet_ = true; }

  // False once the visitor said so.
  bool scan(const PeriodFile& file) {
    file_ = &file;
    std::uint64_t pos = file.size;  // lines from here on are done
    while (pos > 0) {
      const std::uint64_t window = pos > capacity_ ? pos - capacity_ : 0;
      const std::size_t held = static_cast<std::size_t>(pos - window);
      read_at(buffer_.get(), window, held);
      // The lines that start after the window's first byte; the one it
      // cuts is read again at the end of the next window.
      std::size_t first = held;
      if (!lines_in_window(window, first)) return false;
      if (window == 0) return line(0, buffer_.get(), first);
      if (first < held) {
        pos = window + first;
      } else {
        // A line longer than the buffer.
        std::uint64_t start;
        if (!long_line(window, pos, start)) return false;
        pos = start;
      }
    }
    return true;
  }

 private:
  // The bytes cut_piece is given at the end of a line: from the last
  // multiple of kMaxPiece at least kMaxPiece before its end.
  static constexpr std::size_t kAuxBytes = 1024;

  void read_at(char* into, std::uint64_t offset, std::size_t length) {
    if (quiet_) {
      if (pread_full(file_->fd, into, length, file_->base + offset) !=
          static_cast<ssize_t>(length)) {
        throw QuietFailure{};
      }
      return;
    }
    read_log_at(file_->fd, into, length, file_->base + offset, file_->name);
  }

  // The lines that end in the `held` bytes of the buffer, which start at
  // file offset `window`, and start after its first byte, from the last to
  // the first: each starts after a '\n' before the last byte. `held` is
  // left at the start of the first of them.
  bool lines_in_window(std::uint64_t window, std::size_t& held) {
    const char* b = buffer_.get();
    std::size_t end = held;
    std::size_t i = held - 1;  // the last byte ends its line, whatever it is
#if defined(__SSE2__)
    // The line ends 64 bytes at a time, found from the last: a call of
    // memrchr for each line took a third of the time of the search.
    const __m128i newline = _mm_set1_epi8('\n');
    const auto ends = [&](const char* at) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
      return static_cast<std::uint64_t>(
          static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, newline))));
    };
    while (i >= 64) {
      const char* block = b + i - 64;
      std::uint64_t mask = ends(block) | ends(block + 16) << 16 |
                           ends(block + 32) << 32 | ends(block + 48) << 48;
      while (mask != 0) {
        const unsigned bit = 63u - static_cast<unsigned>(__builtin_clzll(mask));
        mask ^= std::uint64_t{1} << bit;
        const std::size_t start = i - 64 + bit + 1;
        if (!line(window + start, b + start, end - start)) return false;
        end = start;
      }
      i -= 64;
    }
#endif
    while (i > 0) {
      if (b[--i] == '\n') {
        const std::size_t start = i + 1;
        if (!line(window + start, b + start, end - start)) return false;
        end = start;
      }
    }
    held = end;
    return true;
  }

  // The pieces of the line of n bytes at p, which starts at `start`, from
  // the last to the first.
  inline bool line(std::uint64_t start, const char* p, std::size_t n) {
    // One piece, the common case.
    if (n <= kMaxPiece) return n < kStampEnd || visitor().piece(start, p);
    return pieces_of_line(start, p, n);
  }

  // line() for a line of more than kMaxPiece bytes.
  __attribute__((noinline)) bool pieces_of_line(std::uint64_t start,
                                                const char* p, std::size_t n) {
    // The pieces of a line start kMaxPiece bytes apart; only the last one
    // or two, which hold the line end, are cut as the reader cuts them.
    const std::size_t tail = kMaxPiece * (n / kMaxPiece - 1);
    if (!tail_pieces(start + tail, p + tail, n - tail)) return false;
    for (std::size_t k = tail / kMaxPiece; k-- > 0;) {
      if (!visitor().piece(start + k * kMaxPiece, p + k * kMaxPiece)) {
        return false;
      }
    }
    return true;
  }

  // The pieces of the n bytes at p, the end of a line from a piece start,
  // from the last to the first.
  bool tail_pieces(std::uint64_t start, const char* p, std::size_t n) {
    std::size_t starts[4];
    bool stamped[4];
    std::size_t count = 0;
    for (std::size_t at = 0; at < n && count < 4;) {
      PieceText text;
      starts[count] = at;
      // The bytes past the line are not the line's: the piece ends at the
      // line end, so they are not needed either.
      at += cut_piece(p + at, n - at, text);
      stamped[count++] = text.text.size() >= kStampEnd;
    }
    while (count-- > 0) {
      if (stamped[count] &&
          !visitor().piece(start + starts[count], p + starts[count])) {
        return false;
      }
    }
    return true;
  }

  // A line that starts before `window`, where the buffer it fills holds no
  // line end before `end` - 1: finds its start, then goes through its
  // pieces reading them again from the end.
  bool long_line(std::uint64_t window, std::uint64_t end,
                 std::uint64_t& start) {
    start = line_start(window);
    const std::uint64_t n = end - start;
    const std::uint64_t tail = kMaxPiece * (n / kMaxPiece - 1);
    char aux[kAuxBytes];
    read_at(aux, start + tail, static_cast<std::size_t>(n - tail));
    if (!tail_pieces(start + tail, aux, static_cast<std::size_t>(n - tail))) {
      return false;
    }
    // The pieces before the tail, kMaxPiece bytes each, as many at a time
    // as the buffer holds the first kStampEnd bytes of.
    const std::uint64_t per_read = (capacity_ - kStampEnd) / kMaxPiece + 1;
    for (std::uint64_t last = tail / kMaxPiece; last > 0;) {
      const std::uint64_t first = last > per_read ? last - per_read : 0;
      const std::uint64_t from = start + first * kMaxPiece;
      read_at(
          buffer_.get(), from,
          static_cast<std::size_t>((last - 1 - first) * kMaxPiece + kStampEnd));
      for (std::uint64_t k = last; k-- > first;) {
        if (!visitor().piece(from + (k - first) * kMaxPiece,
                            buffer_.get() + (k - first) * kMaxPiece)) {
          return false;
        }
      }
      last = first;
    }
    return true;
  }

  // The start of the line that holds the byte before `at`: after the last
  // '\n' before `at`, or the file's start.
  std::uint64_t line_start(std::uint64_t at) {
    while (at > 0) {
      const std::uint64_t from = at > capacity_ ? at - capacity_ : 0;
      const std::size_t length = static_cast<std::size_t>(at - from);
      read_at(buffer_.get(), from, length);
      const void* newline = memrchr(buffer_.get(), '\n', length);
      if (newline != nullptr) {
        return from +
               static_cast<std::uint64_t>(static_cast<const char*>(newline) -
                                          buffer_.get()) +
               1;
      }
      at = from;
    }
    return 0;
  }

  Visitor& visitor() { return static_cast<Visitor&>(*this); }

  const std::size_t capacity_;
  std::unique_ptr<char[]> buffer_;  // the bytes of the file being read
  const PeriodFile* file_ = nullptr;
  bool quiet_ = false;
};

// The years of one part of a file, for a search without a period: its
// stamped pieces given years from the part's end backward, from the state
// the part after it left, and the YearMarks met on the way, as
// StretchSearch gives them. A failed read ends nothing: run() says so.
class YearsPart : private BackwardPieces<YearsPart> {
 public:
  // What the years of the pieces before a place depend on: the stamp met
  // last, and the earliest stamped piece met (the mark it may become).
  struct State {
    BackwardStamps stamps;
    bool has_mark = false;
    std::uint64_t mark_offset = 0;
    std::int64_t mark_year = 0;
    bool same_as(const State& other) const {
      return stamps.same_state(other.stamps) && has_mark == other.has_mark &&
             (!has_mark || (mark_offset == other.mark_offset &&
                            mark_year == other.mark_year));
    }
  };

  explicit YearsPart(std::size_t buffer_size) : BackwardPieces(buffer_size) {
    fail_quietly();
  }

  // Reads the bytes [begin, end) of `file` from the state `from`; false
  // when a read failed.
  bool run(const PeriodFile& file, std::uint64_t begin, std::uint64_t end,
           const State& from) {
    state_ = from;
    shift_ = begin;
    marks_.clear();
    part_ = file;
    part_.base = file.base + begin;
    part_.size = end - begin;
    try {
      scan(part_);
    } catch (const QuietFailure&) {
      return false;
    }
    return true;
  }

  const State& state() const { return state_; }
  // The marks met, the latest first.
  const std::vector<YearMark>& marks() const { return marks_; }

 private:
  friend class BackwardPieces<YearsPart>;

  // As StretchSearch::piece without a period.
  inline bool piece(std::uint64_t offset, const char* c) {
    if (!state_.stamps.same_as_last(c)) {
      bool year_break = false;
      if (!state_.stamps.read(c, state_.has_mark ? &year_break : nullptr)) {
        return true;
      }
      if (year_break) marks_.push_back({state_.mark_offset, state_.mark_year});
    }
    state_.has_mark = true;
    state_.mark_offset = shift_ + offset;
    state_.mark_year = state_.stamps.year();
    return true;
  }

  PeriodFile part_{};
  std::uint64_t shift_ = 0;
  State state_;
  std::vector<YearMark> marks_;
};

// Bytes read to find a line start or a stamp near a place of a file.
constexpr std::size_t kProbe = kLineProbe;

// Reads up to kProbe bytes of `file` from `from` into `buffer`: how many,
// 0 at the file's end or when the read fails.
std::size_t read_probe(const PeriodFile& file, std::uint64_t from,
                       char (&buffer)[kProbe]) {
  if (from >= file.size) return 0;
  const std::size_t n = static_cast<std::size_t>(
      file.size - from < kProbe ? file.size - from : kProbe);
  if (pread_full(file.fd, buffer, n, file.base + from) !=
      static_cast<ssize_t>(n)) {
    return 0;
  }
  return n;
}

// The first line start at or after `from` in `file` (`from` itself when
// `at_line`, else after the first line end), within kProbe bytes, whose
// first kStampEnd bytes hold a stamp: its offset and those bytes. False
// when there is none there or the read fails.
bool probe_stamp(const PeriodFile& file, std::uint64_t from, bool at_line,
                 std::uint64_t& offset, char (&bytes)[kStampEnd]) {
  char buffer[kProbe];
  const std::size_t n = read_probe(file, from, buffer);
  if (n == 0) return false;
  std::size_t i = 0;
  if (!at_line) {
    const void* newline = std::memchr(buffer, '\n', n);
    if (newline == nullptr) return false;
    i = static_cast<std::size_t>(static_cast<const char*>(newline) - buffer) +
        1;
  }
  if (!stamped_line_in(std::string_view(buffer, n), i)) return false;
  offset = from + i;
  std::memcpy(bytes, buffer + i, kStampEnd);
  return true;
}

// The YearMarks of a whole file read backward in parts at once, one thread
// a part: the last part from the file's end, each part before from a guess
// of the state the part after it leaves at its end (the first stamp after
// it, dated through stamps sampled from the file's end). Then, from the
// last part to the first, a part whose guess proves wrong is read again
// from the state found; so the marks are always those of one reading from
// the end. False, with nothing given, when the file cannot be so read (a
// read failed, no second thread): the caller then reads it the ordinary
// way.
class YearsInParts {
 public:
  YearsInParts(std::size_t buffer_size, unsigned parts)
      : buffer_size_(buffer_size), parts_(parts < 2 ? 2 : parts) {}

  bool run(const PeriodFile& file) {
    // The parts: [edges[j], edges[j + 1]), each edge a line start.
    const std::vector<std::uint64_t> edges = part_edges(file, parts_);
    const std::size_t n = edges.size() - 1;
    if (n < 2) return false;
    std::vector<YearsPart::State> from(n);
    from[n - 1].stamps.start_file(file.anchor);
    if (!guess_states(file, edges, from)) return false;
    std::vector<std::unique_ptr<YearsPart>> part;
    for (std::size_t j = 0; j < n; ++j) {
      part.push_back(std::make_unique<YearsPart>(buffer_size_));
    }
    // A part read without a failure; char, not bool, so that each thread
    // writes a byte of its own.
    std::vector<char> read(n, 0);
    const auto read_part = [&](std::size_t j) {
      try {
        read[j] = part[j]->run(file, edges[j], edges[j + 1], from[j]);
      } catch (...) {
        read[j] = 0;
      }
    };
    std::vector<std::thread> threads;
    bool started = true;
    for (std::size_t j = 1; j < n && started; ++j) {
      try {
        threads.emplace_back(read_part, j);
      } catch (const std::system_error&) {
        started = false;
      }
    }
    if (started) read_part(0);
    for (std::thread& t : threads) t.join();
    if (!started || !read[n - 1]) return false;
    for (std::size_t j = n - 1; j-- > 0;) {
      const YearsPart::State& found = part[j + 1]->state();
      if (read[j] && found.same_as(from[j])) continue;
      if (!part[j]->run(file, edges[j], edges[j + 1], found)) return false;
    }
    marks_.clear();
    for (std::size_t j = n; j-- > 0;) {
      marks_.insert(marks_.end(), part[j]->marks().begin(),
                    part[j]->marks().end());
    }
    state_ = part[0]->state();
    return true;
  }

  // The marks met, the latest first, and the state the file's start left.
  const std::vector<YearMark>& marks() const { return marks_; }
  const YearsPart::State& state() const { return state_; }

  // The state the part before `edge` most likely ends in: the first stamp
  // at or after `edge`, with its year guessed (guess_states).
  static bool guess_state(const PeriodFile& file, std::uint64_t edge,
                          YearsPart::State& from) {
    std::vector<YearsPart::State> states(2);
    if (!guess_states(file, {0, edge, file.size}, states)) return false;
    from = states[0];
    return true;
  }

 private:
  // The states the parts after the first most likely end in: from[j] for
  // the end of part j, the first stamp at or after edges[j + 1] with the
  // year that stamps sampled from the file's end back to it give.
  static bool guess_states(const PeriodFile& file,
                           const std::vector<std::uint64_t>& edges,
                           std::vector<YearsPart::State>& from) {
    constexpr std::uint64_t kSamples = 1024;
    constexpr std::uint64_t kLeastStep = 256 * 1024;
    const std::size_t n = edges.size() - 1;
    const std::uint64_t step =
        file.size / kSamples > kLeastStep ? file.size / kSamples : kLeastStep;
    BackwardStamps chain;
    chain.start_file(file.anchor);
    std::uint64_t back = kProbe;  // the next sample, from the end
    for (std::size_t j = n - 1; j-- > 0;) {
      std::uint64_t first;
      char first_bytes[kStampEnd];
      if (!probe_stamp(file, edges[j + 1], true, first, first_bytes)) {
        return false;
      }
      for (; back < file.size - first; back += step) {
        std::uint64_t at;
        char bytes[kStampEnd];
        if (probe_stamp(file, file.size - back, false, at, bytes) &&
            at > first) {
          chain.read(bytes, nullptr);
        }
      }
      if (!chain.read(first_bytes, nullptr)) return false;
      YearsPart::State& guess = from[j];
      guess.stamps.start_file(file.anchor);
      guess.stamps.seed(first_bytes, chain.year());
      guess.has_mark = true;
      guess.mark_offset = first;
      guess.mark_year = chain.year();
    }
    return true;
  }

  const std::size_t buffer_size_;
  const unsigned parts_;
  std::vector<YearMark> marks_;
  YearsPart::State state_;
};

// The period search: each file read backward from its end, its stamped
// pieces given years and times on the way, until a stamped piece before
// `since` is met.
class StretchSearch : private BackwardPieces<StretchSearch> {
 public:
  // `files` holds at least one file.
  StretchSearch(PeriodFiles& files, std::optional<std::time_t> since,
                std::optional<std::time_t> until, std::size_t buffer_size,
                std::uint64_t parts_from)
      : BackwardPieces(buffer_size),
        buffer_size_(buffer_size),
        parts_(parts_at_once()),
        parts_from_(since || until || parts_ < 2 ? UINT64_MAX : parts_from),
        source_(files),
        files_(files.count()),
        since_(since.value_or(std::numeric_limits<std::time_t>::min())),
        until_(until.value_or(std::numeric_limits<std::time_t>::max())) {}

  Stretch run(std::vector<std::vector<YearMark>>* years) {
    years_ = years;
    if (years_ != nullptr) years_->assign(files_.size(), {});
    const std::size_t last = files_.size() - 1;
    files_[last] = source_.file(last);
    log_end_ = {last, files_[last].size};
    after_ = log_end_;
    end_ = log_end_;
    StretchEdge begin{0, 0};
    for (std::size_t i = files_.size(); i-- > 0;) {
      if (i != last) files_[i] = source_.file(i);
      marks_.clear();
      has_mark_ = false;
      file_ = i;
      stamps_.start_file(files_[i].anchor);
      const bool go_on = (years_ != nullptr && files_[i].size >= parts_from_ &&
                          years_in_parts(files_[i])) ||
                         scan(files_[i]);
      finish_marks(i);
      if (!go_on) {
        begin = begin_;
        break;
      }
    }
    // The first stamped piece of the stretch is the one after the last
    // before `since`; it lies in the stretch unless the stretch ends there.
    Stretch stretch{normalize(begin), normalize(end_)};
    stretch.stamped = after_ != end_;
    stretch.log_stamped = seen_stamp_;
    return stretch;
  }

 private:
  friend class BackwardPieces<StretchSearch>;

  StretchEdge normalize(StretchEdge edge) const {
    while (edge.file + 1 < files_.size() &&
           edge.offset == files_[edge.file].size) {
      edge = {edge.file + 1, 0};
    }
    return edge;
  }

  // A piece at `offset` whose first kStampEnd bytes are at c, all of them
  // the piece's own but for a NUL among them (which ends its text); false
  // once the stamped piece before `since` is met.
  inline bool piece(std::uint64_t offset, const char* c) {
    // Most stamps are those of the piece after them: the same year and
    // time.
    if (stamps_.same_as_last(c)) {
      return stamped(offset, stamps_.time(), stamps_.year());
    }
    return new_stamp(offset, c);
  }

  // piece() for a stamp unlike the one after it, or none.
  __attribute__((noinline)) bool new_stamp(std::uint64_t offset,
                                           const char* c) {
    // A mark where going forward from this stamp would miss the year of
    // the stamped piece after it in the stretch.
    bool year_break = false;
    if (!stamps_.read(c, years_ != nullptr && has_mark_ ? &year_break
                                                        : nullptr)) {
      return true;
    }
    if (year_break) marks_.push_back({mark_offset_, mark_year_});
    return stamped(offset, stamps_.time(), stamps_.year());
  }

  bool stamped(std::uint64_t offset, std::time_t t, std::int64_t year) {
    seen_stamp_ = true;
    if (t < since_) {
      begin_ = after_;
      return false;
    }
    has_mark_ = true;
    mark_offset_ = offset;
    mark_year_ = year;
    const StretchEdge here{file_, offset};
    if (t >= until_) end_ = here;
    after_ = here;
    return true;
  }

  // The YearMarks of file file_ without a period, read in parts at
  // once (YearsInParts): false when it could not be so read.
  bool years_in_parts(const PeriodFile& file) {
    YearsInParts parts(buffer_size_, parts_);
    if (!parts.run(file)) return false;
    marks_ = parts.marks();
    const YearsPart::State& start = parts.state();
    has_mark_ = start.has_mark;
    mark_offset_ = start.mark_offset;
    mark_year_ = start.mark_year;
    if (has_mark_) {
      seen_stamp_ = true;
      after_ = {file_, mark_offset_};
    }
    return true;
  }

  // The YearMarks of the file being read, from its end backward, and the
  // latest stamped piece met in the stretch (the earliest so far).
  void finish_marks(std::size_t index) {
    if (years_ == nullptr) return;
    if (has_mark_ && (marks_.empty() || marks_.back().offset != mark_offset_)) {
      marks_.push_back({mark_offset_, mark_year_});
    }
    (*years_)[index].assign(marks_.rbegin(), marks_.rend());
  }

  // The YearMarks of the file being read, and the last stamped piece met
  // in the stretch.
  std::vector<std::vector<YearMark>>* years_ = nullptr;
  std::vector<YearMark> marks_;
  bool has_mark_ = false;
  std::uint64_t mark_offset_ = 0;
  std::int64_t mark_year_ = 0;

  const std::size_t buffer_size_;
  // The parts a file is read in at once for its years (YearsInParts).
  const unsigned parts_;
  // Files of this many bytes or more are read in parts at once, for
  // their years without a period, where a second processor can help.
  const std::uint64_t parts_from_;
  PeriodFiles& source_;
  std::vector<PeriodFile> files_;  // those asked for, at their indices
  // Without since no time is before it; without until none is at or past
  // it: stamp times stay within a few 10^16 seconds.
  const std::time_t since_;
  const std::time_t until_;
  StretchEdge log_end_{0, 0};
  StretchEdge after_{0, 0};  // the stamped piece after the ones still to come
  StretchEdge end_{0, 0};    // the earliest stamped piece met at or past until
  StretchEdge begin_{0, 0};
  bool seen_stamp_ = false;

  std::size_t file_ = 0;  // the file being read
  BackwardStamps stamps_;
};

}  // namespace

Stretch find_stretch(PeriodFiles& files, std::optional<std::time_t> since,
                     std::optional<std::time_t> until, std::size_t buffer_size,
                     std::vector<std::vector<YearMark>>* years,
                     std::uint64_t parts_from) {
  if (years != nullptr) years->clear();
  if (files.count() == 0) return {{0, 0}, {0, 0}};
  return StretchSearch(files, since, until, buffer_size, parts_from).run(years);
}

Stretch find_stretch(const std::vector<PeriodFile>& files,
                     std::optional<std::time_t> since,
                     std::optional<std::time_t> until, std::size_t buffer_size,
                     std::vector<std::vector<YearMark>>* years,
                     std::uint64_t parts_from) {
  class AtHand final : public PeriodFiles {
   public:
    explicit AtHand(const std::vector<PeriodFile>& files) : files_(files) {}
    std::size_t count() const override { return files_.size(); }
    PeriodFile file(std::size_t index) override { return files_[index]; }

   private:
    const std::vector<PeriodFile>& files_;
  } at_hand(files);
  return find_stretch(at_hand, since, until, buffer_size, years, parts_from);
}

unsigned parts_at_once() {
  // The years of bench/run's 1 GiB log took 0.17 s read whole, 0.10 s in
  // two parts and 0.06 s in four; with eight, --by=hour on it took 0.578 s
  // against 0.593 s with four.
  constexpr unsigned kMostParts = 8;
  const unsigned n = processors();
  return n < kMostParts ? n : kMostParts;
}

std::vector<std::uint64_t> part_edges(const PeriodFile& file, unsigned parts) {
  std::vector<std::uint64_t> edges = {0};
  for (unsigned j = 1; j < parts; ++j) {
    const std::uint64_t at = file.size / parts * j;
    char buffer[kProbe];
    const std::size_t n = read_probe(file, at, buffer);
    const void* newline = n > 0 ? std::memchr(buffer, '\n', n) : nullptr;
    if (newline == nullptr) continue;
    const std::uint64_t edge =
        at +
        static_cast<std::uint64_t>(static_cast<const char*>(newline) -
                                   buffer) +
        1;
    if (edge > edges.back() && edge < file.size) edges.push_back(edge);
  }
  edges.push_back(file.size);
  return edges;
}

bool stamped_line_in(std::string_view text, std::size_t& at) {
  std::size_t i = at;
  while (i + kStampEnd <= text.size()) {
    const char* c = text.data() + i;
    BackwardStamps probe;
    if (std::memchr(c, '\n', kStampEnd) == nullptr &&
        std::memchr(c, '\0', kStampEnd) == nullptr && probe.seed(c, 2000)) {
      at = i;
      return true;
    }
    const void* newline = std::memchr(c, '\n', text.size() - i);
    if (newline == nullptr) break;
    i = static_cast<std::size_t>(static_cast<const char*>(newline) -
                                 text.data()) +
        1;
  }
  return false;
}

std::optional<YearMark> guess_first_year(const PeriodFile& file) {
  YearsPart::State first;
  if (!YearsInParts::guess_state(file, 0, first) || !first.has_mark) {
    return std::nullopt;
  }
  return YearMark{first.mark_offset, first.mark_year};
}

}  // namespace vorlen

// The lines of a text that a history has not recorded, known by content.

#include "log/cut.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <vector>

#include "base/bytes.h"
#include "base/io.h"
#include "log/columns.h"
#include "log/line.h"
#include "log/period.h"
#include "log/source.h"
#include "time/time.h"

namespace vorlen {

namespace {

constexpr std::uint64_t kMul = 0x9E3779B97F4A7C15ull;

std::uint64_t mix(std::uint64_t hash, const char* p, std::size_t n) {
  for (; n >= 8; p += 8, n -= 8) {
    hash = (hash ^ load8(p)) * kMul;
    hash ^= hash >> 29;
  }
  std::uint64_t rest = 0;
  if (n > 0) std::memcpy(&rest, p, n);
  hash = (hash ^ rest ^ (static_cast<std::uint64_t>(n) << 56)) * kMul;
  return hash ^ (hash >> 32);
}

// The digest of a line of `length` bytes of which `head` are the first and
// `tail` the last (the whole line when it is short).
std::uint64_t digest_of(std::uint64_t length, std::string_view head,
                        std::string_view tail) {
  std::uint64_t hash = (length + 1) * kMul;
  hash = mix(hash, head.data(), head.size());
  if (length > kLineDigestBytes) hash = mix(hash, tail.data(), tail.size());
  hash ^= hash >> 33;
  hash *= 0xff51afd7ed558ccdull;
  return hash ^ (hash >> 33);
}

constexpr std::size_t kHalf = kLineDigestBytes / 2;

// One line of a text as the cut sees it.
struct CutLine {
  std::uint64_t begin = 0;
  std::uint64_t end = 0;  // after its line end
  std::uint64_t digest = 0;
  bool stamped = false;    // columns 2 to 16 hold a stamp
  bool run_start = false;  // a tosser's "Begin"
};

// Whether a line's first bytes may be those of a run's start: its tag
// and message, the stamp not looked at.
bool may_start_run(std::string_view head) {
  return line::prefix_at(head, columns::kBeforeTag, " SQSH ") &&
         line::prefix_at(head, columns::kMessage, "Begin");
}

// What a line's first bytes tell.
void classify(std::string_view head, CutLine& line) {
  line.stamped = read_stamp(head).has_value();
  line.run_start = line.stamped && may_start_run(head);
}

// The lines of bytes [from, to) of a text, read forward in blocks.
class LineScanner {
 public:
  LineScanner(const TextSpan& text, std::uint64_t from, std::uint64_t to,
              LastLine last)
      : text_(text), pos_(from), to_(to), last_(last), buffer_(kBlock) {}

  // Whether every line gets its digest, or only those that begin a run.
  void digest_run_starts_only() { run_starts_only_ = true; }
  // A failed read throws QuietFailure, with nothing told, instead of
  // ending the run with its message.
  void fail_quietly() { quiet_ = true; }
  struct QuietFailure {};

  bool next(CutLine& line) {
    line = CutLine{};
    line.begin = pos_;
    std::uint64_t length = 0;
    std::string head, tail;  // only for a line longer than the buffer
    bool spilled = false;
    for (;;) {
      if (at_ == size_ && !fill()) {
        // The text ends without a line end.
        if (length == 0 || last_ == LastLine::kWaits) return false;
        finish(line, length, spilled, head, tail, {}, false);
        return true;
      }
      const char* start = buffer_.data() + at_;
      const std::size_t avail = size_ - at_;
      const void* nl = std::memchr(start, '\n', avail);
      const std::size_t take =
          nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - start)
             : avail;
      if (!spilled && nl != nullptr) {
        // The usual line, whole in the buffer.
        at_ += take + 1;
        pos_ += take + 1;
        finish(line, take, false, {}, {}, std::string_view(start, take), true);
        return true;
      }
      if (!nl && !spilled && at_ > 0 && size_ == buffer_.size()) {
        // Move the line's start to the buffer's front and read on.
        std::memmove(buffer_.data(), start, avail);
        size_ = avail;
        at_ = 0;
        if (fill_more()) continue;
      }
      // A line longer than the buffer: its length, first and last bytes.
      spilled = true;
      const std::string_view part(start, take);
      if (head.size() < kHalf + 1) {
        head.append(part.substr(0, std::min(part.size(), kHalf + 1 - head.size())));
      }
      tail.append(part);
      if (tail.size() > kHalf + 1) tail.erase(0, tail.size() - (kHalf + 1));
      length += take;
      at_ += take;
      pos_ += take;
      if (nl != nullptr) {
        ++at_;
        ++pos_;
        finish(line, length, true, head, tail, {}, true);
        return true;
      }
    }
  }

  // Passes over up to `n` whole lines without looking at them (no digest,
  // no stamp): the number passed over, fewer where the text ends first. A
  // last line without its line end is not passed over.
  std::uint64_t skip(std::uint64_t n) {
    std::uint64_t passed = 0;
    std::uint64_t line_start = pos_;
    while (passed < n) {
      if (at_ == size_ && !fill()) {
        // The text ends inside a line: it stays to be read.
        seek(line_start);
        return passed;
      }
      const char* start = buffer_.data() + at_;
      const std::size_t avail = size_ - at_;
      const void* nl = std::memchr(start, '\n', avail);
      if (nl == nullptr) {
        at_ = size_;
        pos_ += avail;
        continue;
      }
      const auto take = static_cast<std::size_t>(
          static_cast<const char*>(nl) - start + 1);
      at_ += take;
      pos_ += take;
      line_start = pos_;
      ++passed;
    }
    return passed;
  }

  // The offset of the next line.
  std::uint64_t position() const { return pos_; }
  // Goes on from the line at `offset`, one that next() gave or skip()
  // passed.
  void seek(std::uint64_t offset) {
    pos_ = offset;
    read_ = offset;
    at_ = 0;
    size_ = 0;
  }

 private:
  static constexpr std::size_t kBlock = 256 * 1024;

  void finish(CutLine& line, std::uint64_t length, bool spilled,
              std::string_view head, std::string_view tail,
              std::string_view whole, bool ended) {
    line.end = pos_;
    if (!spilled) {
      if (ended && !whole.empty() && whole.back() == '\r') {
        whole.remove_suffix(1);
      }
      // Of the lines that only a run's start matters of, most are told
      // by their tag and message alone, before their stamp is read.
      if (run_starts_only_ && !may_start_run(whole)) return;
      classify(whole.substr(0, std::min<std::size_t>(whole.size(), 64)), line);
      if (run_starts_only_ && !line.run_start) return;
      const std::size_t n = whole.size();
      line.digest = digest_of(
          n, n > kLineDigestBytes ? whole.substr(0, kHalf) : whole,
          n > kLineDigestBytes ? whole.substr(n - kHalf) : std::string_view());
      return;
    }
    std::string_view last = tail;
    if (ended && !last.empty() && last.back() == '\r') {
      last.remove_suffix(1);
      --length;
    }
    if (last.size() > kHalf) last = last.substr(last.size() - kHalf);
    classify(head.substr(0, std::min<std::size_t>(head.size(), 64)), line);
    if (run_starts_only_ && !line.run_start) return;
    line.digest = digest_of(length, head.substr(0, kHalf), last);
  }

  // Reads the next block into the empty buffer; false at the end.
  bool fill() {
    at_ = 0;
    size_ = 0;
    return fill_more();
  }
  // Reads on after what the buffer holds; false when nothing was added.
  bool fill_more() {
    const std::uint64_t left = to_ - read_;
    const std::size_t room = buffer_.size() - size_;
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(left, room));
    if (n == 0) return false;
    if (quiet_) {
      if (pread_full(text_.fd, buffer_.data() + size_, n, text_.base + read_) !=
          static_cast<ssize_t>(n)) {
        throw QuietFailure{};
      }
    } else {
      read_log_at(text_.fd, buffer_.data() + size_, n, text_.base + read_,
                  text_.name);
    }
    read_ += n;
    size_ += n;
    return true;
  }

  const TextSpan& text_;
  bool run_starts_only_ = false;
  bool quiet_ = false;
  std::uint64_t pos_;  // the offset of the next line
  std::uint64_t to_;
  std::uint64_t read_ = pos_;  // the offset of the next byte to read
  LastLine last_;
  std::vector<char> buffer_;
  std::size_t at_ = 0;
  std::size_t size_ = 0;
};

// The digests of a run's last lines, the most recent first.
class Ring {
 public:
  void push(std::uint64_t digest) {
    for (int i = std::min(count_, kSize - 1); i > 0; --i) d_[i] = d_[i - 1];
    d_[0] = digest;
    count_ = std::min(count_ + 1, kSize);
  }
  int count() const { return count_; }
  std::uint64_t operator[](int i) const { return d_[i]; }
  void clear() { count_ = 0; }

  static constexpr int kSize = kTailLines + 1;

 private:
  std::uint64_t d_[kSize] = {};
  int count_ = 0;
};

// The digests [last, tail...] of a run.
Ring sequence_of(const RecordedRun& run) {
  Ring ring;
  for (int i = run.tail_count - 1; i >= 0; --i) ring.push(run.tail[i]);
  ring.push(run.last);
  return ring;
}

// Whether the lines before a line (`before`, the nearest first, from its
// `from`-th) agree with the tail of `run`.
bool tail_agrees(const RecordedRun& run, const Ring& before, int from = 0) {
  const int n = std::min(run.tail_count, before.count() - from);
  for (int i = 0; i < n; ++i) {
    if (run.tail[i] != before[i + from]) return false;
  }
  return true;
}

class Cutter {
 public:
  Cutter(const TextSpan& text, RecordedRuns& runs, LastLine last)
      : text_(text), runs_(runs), last_(last) {}

  std::vector<LineRange> cut() {
    LineScanner scanner(text_, 0, text_.size, last_);
    scanner_ = &scanner;
    CutLine line;
    bool first = true;
    std::uint64_t end = 0;
    const std::optional<std::uint64_t> key = mark_key();
    if (key && resume_at_mark(*key)) {
      first = false;
      end = scanner.position();
    }
    while (scanner.next(line)) {
      end = line.end;
      if (first || line.run_start) {
        if (!first) end_piece(line.begin);
        start_piece(line, first && !line.run_start);
        first = false;
        continue;
      }
      this->line(line);
    }
    if (!first) end_piece(end);
    if (key) note_mark(*key, end);
    return std::move(ranges_);
  }

 private:
  enum class Mode {
    kCounting,  // in the recorded lines of `run_`
    kChanged,   // past them, the last recorded line not where it was
    kResume,    // just after them: the next line decides
    kNew,       // new lines of `run_`
    kSearching  // lines before the text's first run start, not yet known
  };

  void start_piece(const CutLine& line, bool head) {
    piece_begin_ = line.begin;
    may_skip_ = true;
    skipped_ = false;
    index_ = 0;
    ring_.clear();
    before_.clear();
    overlap_ = 0;
    recorded_at_ = 0;
    std::optional<RecordedRun> found;
    // A text that begins with a line without a stamp (the empty line
    // before a run) is known by its first lines as recorded from the same
    // text before, so that a log recorded many times keeps one head.
    if (line.stamped) {
      found = runs_.run(line.digest);
    } else if (head) {
      found = runs_.unstamped_head(line.digest);
    }
    if (found && found->lines > 0) {
      run_ = *found;
      mode_ = Mode::kCounting;
      count(line);
      return;
    }
    run_ = RecordedRun{};
    run_.key = line.digest;
    run_.head = head;
    run_.keyed = line.stamped;
    if (head) {
      mode_ = Mode::kSearching;
      search(line);
      return;
    }
    begin_new(line);
  }

  void line(const CutLine& line) {
    switch (mode_) {
      case Mode::kCounting:
        count(line);
        return;
      case Mode::kChanged:
        ++index_;
        ring_.push(line.digest);
        return;
      default:
        break;
    }
    // A recorded run whose first lines these are (lines recorded from a
    // copy that began here) takes them over.
    if (line.stamped && runs_.begins_a_run(line.digest) &&
        line.digest != run_.key) {
      if (std::optional<RecordedRun> other = runs_.run(line.digest)) {
        end_piece(line.begin);
        piece_begin_ = line.begin;
        index_ = 0;
        ring_.clear();
        before_.clear();
        overlap_ = 0;
        recorded_at_ = 0;
        run_ = *other;
        mode_ = Mode::kCounting;
        count(line);
        return;
      }
    }
    switch (mode_) {
      case Mode::kResume:
        begin_new(line);
        return;
      case Mode::kNew:
        ++index_;
        ring_.push(line.digest);
        return;
      case Mode::kSearching:
        search(line);
        return;
      default:
        return;
    }
  }

  void begin_new(const CutLine& line) {
    mode_ = Mode::kNew;
    new_from_ = line.begin;
    ++index_;
    ring_.push(line.digest);
  }

  void count(const CutLine& line) {
    ++index_;
    ring_.push(line.digest);
    if (index_ < run_.lines) {
      skip_recorded();
      return;
    }
    if (skipped_ && !(line.digest == run_.last && tail_agrees(run_, ring_, 1))) {
      // The lines passed over are not known to be the recorded ones: they
      // are read again, one by one.
      scanner_->seek(skip_from_);
      index_ = skip_index_;
      ring_ = skip_ring_;
      skipped_ = false;
      may_skip_ = false;
      return;
    }
    skipped_ = false;
    if (line.digest == run_.last) {
      mode_ = Mode::kResume;
      recorded_at_ = index_;
      base_lines_ = run_.lines;
    } else {
      mode_ = Mode::kChanged;
    }
  }

  // The digest of the text's first stamped line among its first few: the
  // key of its mark; nullopt without one.
  std::optional<std::uint64_t> mark_key() const {
    LineScanner head(text_, 0, text_.size, last_);
    CutLine line;
    for (int i = 0; i < 16 && head.next(line); ++i) {
      if (line.stamped) return line.digest;
    }
    return std::nullopt;
  }

  // Where the text holds the lines its mark was made at (the same line
  // ending there, the same lines before it, and the run still recorded
  // to that line), the cut goes on from there, in that run, as it would
  // after reading every line before.
  bool resume_at_mark(std::uint64_t key) {
    const std::optional<TextMark> mark = runs_.text_mark(key);
    if (!mark || mark->end == 0 || mark->end > text_.size ||
        !lines_before_agree(*mark)) {
      return false;
    }
    const std::optional<RecordedRun> run = runs_.run_with_id(mark->run);
    if (!run || run->lines != mark->lines || run->last != mark->last) {
      return false;
    }
    run_ = *run;
    mode_ = Mode::kResume;
    piece_begin_ = mark->end;
    index_ = 0;
    recorded_at_ = 0;
    base_lines_ = run_.lines;
    ring_.clear();
    before_ = sequence_of(run_);
    overlap_ = 0;
    may_skip_ = false;
    skipped_ = false;
    scanner_->seek(mark->end);
    return true;
  }

  // Whether the lines that end at the mark's end have its digests.
  bool lines_before_agree(const TextMark& mark) const {
    const std::uint64_t window = std::min<std::uint64_t>(mark.end, 64 * 1024);
    std::string bytes(static_cast<std::size_t>(window), '\0');
    read_log_at(text_.fd, bytes.data(), bytes.size(),
                text_.base + mark.end - window, text_.name);
    if (bytes.empty() || bytes.back() != '\n') return false;
    std::size_t line_end = bytes.size() - 1;  // at its line end
    for (int i = -1; i < mark.tail_count; ++i) {
      const std::size_t nl = line_end == 0
                                 ? std::string::npos
                                 : bytes.rfind('\n', line_end - 1);
      if (nl == std::string::npos && window < mark.end) return false;
      const std::size_t begin = nl == std::string::npos ? 0 : nl + 1;
      std::string_view text(bytes.data() + begin, line_end - begin);
      if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
      const std::uint64_t want = i < 0 ? mark.last : mark.tail[i];
      if (line_digest(text) != want) return false;
      if (begin == 0) return i + 1 == mark.tail_count;
      line_end = begin - 1;
    }
    return true;
  }

  // A text cut to its end in a run recorded to its last line is marked
  // there, for the next reading of the text as it grows.
  void note_mark(std::uint64_t key, std::uint64_t end) {
    if (mode_ != Mode::kResume || run_.id == 0 || end == 0) return;
    TextMark mark;
    mark.key = key;
    mark.end = end;
    mark.last = run_.last;
    mark.tail_count = run_.tail_count;
    for (int i = 0; i < run_.tail_count; ++i) mark.tail[i] = run_.tail[i];
    mark.run = run_.id;
    mark.lines = run_.lines;
    runs_.keep_text_mark(mark);
  }

  // Inside the recorded lines of a run, far from their end: the lines up
  // to a few before it are passed over without a digest or a stamp read,
  // since a run is known by its last lines. Where those do not agree, or
  // the text ends first, the lines passed over are read again. A daily
  // run over a log of a year spends its time here.
  void skip_recorded() {
    const std::uint64_t margin = Ring::kSize + 1;
    if (!may_skip_ || skipped_ || index_ + margin >= run_.lines) return;
    skip_from_ = scanner_->position();
    skip_index_ = index_;
    skip_ring_ = ring_;
    const std::uint64_t n = run_.lines - index_ - margin;
    const std::uint64_t passed = scanner_->skip(n);
    if (passed < n) {
      scanner_->seek(skip_from_);
      may_skip_ = false;
      return;
    }
    index_ += passed;
    ring_.clear();
    skipped_ = true;
  }

  void search(const CutLine& line) {
    ++index_;
    if (runs_.ends_a_run(line.digest)) {
      for (const RecordedRun& candidate : runs_.runs_ending(line.digest)) {
        if (!tail_agrees(candidate, ring_)) continue;
        // A line without a stamp (the empty line a tosser writes before
        // each run) ends many runs: it tells its place only with the
        // lines before it.
        if (!line.stamped &&
            std::min(candidate.tail_count, ring_.count()) < 2) {
          continue;
        }
        run_ = candidate;
        before_ = sequence_of(candidate);
        overlap_ = index_;
        recorded_at_ = index_;
        base_lines_ = candidate.lines;
        mode_ = Mode::kResume;
        break;
      }
    }
    ring_.push(line.digest);
  }

  // The piece ends at `end`: what it held new goes into the ranges, and
  // its run is kept as recorded now.
  void end_piece(std::uint64_t end) {
    switch (mode_) {
      case Mode::kCounting:  // shorter than recorded: an earlier copy
      case Mode::kResume:
        return;
      case Mode::kSearching:
        // Not a run the history knows: every line is new.
        new_from_ = piece_begin_;
        recorded_at_ = 0;
        base_lines_ = 0;
        break;
      case Mode::kChanged:
        if (!changed_run(end)) return;
        break;
      case Mode::kNew:
        if (recorded_at_ == 0) base_lines_ = 0;
        break;
    }
    keep(end);
  }

  // The run of the piece changed in its recorded lines: the recorded part
  // ends at the line with the digest of its last recorded line nearest to
  // where it was, or where it was. False when nothing is new.
  bool changed_run(std::uint64_t end) {
    const std::uint64_t n = run_.lines;
    LineScanner again(text_, piece_begin_, end, last_);
    CutLine line;
    std::uint64_t i = 0, best = 0, best_end = 0, at_n_end = 0;
    while (again.next(line)) {
      ++i;
      if (i == n) at_n_end = line.end;
      if (line.digest != run_.last) continue;
      const std::uint64_t distance = i > n ? i - n : n - i;
      const std::uint64_t best_distance =
          best == 0 ? UINT64_MAX : (best > n ? best - n : n - best);
      if (distance < best_distance) {
        best = i;
        best_end = line.end;
      }
    }
    recorded_at_ = best != 0 ? best : n;
    new_from_ = best != 0 ? best_end : at_n_end;
    if (recorded_at_ >= index_) return false;
    // The run as this text has it.
    base_lines_ = recorded_at_;
    return true;
  }

  void keep(std::uint64_t end) {
    const std::uint64_t added = index_ - recorded_at_;
    if (added == 0 || end <= new_from_) return;
    run_.lines = base_lines_ + added;
    // The last lines: the piece's, then those of the run before the
    // piece's first line.
    Ring last;
    for (int i = before_.count() - 1; i >= static_cast<int>(std::min<std::uint64_t>(overlap_, Ring::kSize)); --i) {
      last.push(before_[i]);
    }
    for (int i = ring_.count() - 1; i >= 0; --i) last.push(ring_[i]);
    run_.last = last[0];
    run_.tail_count = std::min(last.count() - 1, kTailLines);
    for (int i = 0; i < run_.tail_count; ++i) run_.tail[i] = last[i + 1];
    run_.id = runs_.keep(run_);
    if (!ranges_.empty() && ranges_.back().end == new_from_) {
      ranges_.back().end = end;
    } else {
      ranges_.push_back({new_from_, end});
    }
    // Kept: a second piece of the same run in this text continues it.
    mode_ = Mode::kResume;
    recorded_at_ = index_;
    base_lines_ = run_.lines;
  }

  const TextSpan& text_;
  RecordedRuns& runs_;
  LastLine last_;
  std::vector<LineRange> ranges_;

  // The piece being read: a run, or the part of one, from piece_begin_.
  RecordedRun run_;
  Mode mode_ = Mode::kNew;
  std::uint64_t piece_begin_ = 0;
  std::uint64_t index_ = 0;        // its lines so far
  std::uint64_t recorded_at_ = 0;  // of them, those recorded before
  std::uint64_t base_lines_ = 0;   // the run's lines at that point
  std::uint64_t new_from_ = 0;     // where its new lines begin
  Ring ring_;                      // its last lines
  // For lines found inside a recorded run: that run's last lines, and how
  // many of them the piece's first lines are.
  Ring before_;
  std::uint64_t overlap_ = 0;

  // The text's lines, and a pass over recorded lines (skip_recorded): where
  // it began, the piece's lines and last lines then, and whether one may
  // be tried in this piece.
  LineScanner* scanner_ = nullptr;
  bool may_skip_ = true;
  bool skipped_ = false;
  std::uint64_t skip_from_ = 0;
  std::uint64_t skip_index_ = 0;
  Ring skip_ring_;
};

}  // namespace

std::uint64_t line_digest(std::string_view line) {
  const std::size_t n = line.size();
  return digest_of(n, n > kLineDigestBytes ? line.substr(0, kHalf) : line,
                   n > kLineDigestBytes ? line.substr(n - kHalf)
                                        : std::string_view());
}

std::vector<LineRange> unrecorded_lines(const TextSpan& text,
                                        RecordedRuns& runs, LastLine last) {
  return Cutter(text, runs, last).cut();
}

std::vector<std::uint64_t> run_starts(const TextSpan& text) {
  // A large text is scanned in parts at once (parts_at_once), each from a
  // line start to the next part's: two logs given together were read three
  // times over, once for their order, and the scans took about a third of
  // such a reading. A part whose read fails has the whole text scanned
  // again the ordinary way, which tells why.
  constexpr std::uint64_t kPartsFrom = 16 << 20;
  const auto scan = [&](std::uint64_t from, std::uint64_t to, bool quietly,
                        std::vector<std::uint64_t>& starts) {
    LineScanner lines(text, from, to, LastLine::kCounts);
    lines.digest_run_starts_only();
    if (quietly) lines.fail_quietly();
    CutLine line;
    while (lines.next(line)) {
      if (line.run_start) starts.push_back(line.digest);
    }
  };
  std::vector<std::uint64_t> starts;
  const std::vector<std::uint64_t> edges =
      text.size < kPartsFrom
          ? std::vector<std::uint64_t>{0, text.size}
          : part_edges({text.fd, text.size, 0, text.name, text.base},
                       parts_at_once());
  const std::size_t n = edges.size() - 1;
  if (n == 1) {
    scan(0, text.size, false, starts);
    return starts;
  }
  std::vector<std::vector<std::uint64_t>> found(n);
  // Each part's thread writes a byte of its own.
  std::vector<char> read(n, 0);
  const auto scan_part = [&](std::size_t j) {
    try {
      scan(edges[j], edges[j + 1], true, found[j]);
      read[j] = 1;
    } catch (...) {
    }
  };
  std::vector<std::thread> threads;
  std::size_t j = 1;
  for (; j < n; ++j) {
    try {
      threads.emplace_back(scan_part, j);
    } catch (const std::system_error&) {
      break;  // no more threads: this one scans the rest
    }
  }
  scan_part(0);
  for (std::size_t k = j; k < n; ++k) scan_part(k);
  for (std::thread& t : threads) t.join();
  for (std::size_t k = 0; k < n; ++k) {
    if (!read[k]) {
      starts.clear();
      scan(0, text.size, false, starts);
      return starts;
    }
    starts.insert(starts.end(), found[k].begin(), found[k].end());
  }
  return starts;
}

}  // namespace vorlen

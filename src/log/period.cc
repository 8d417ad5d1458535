#include "log/period.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>

#include <unistd.h>

#include "log/calendar.h"
#include "log/pieces.h"
#include "log/source.h"
#include "store/fatal.h"

namespace vorlen {

namespace {

// Years are kept within these bounds, far beyond any log, so that no year
// arithmetic and no tm_year can overflow whatever the stamps and anchors.
constexpr std::int64_t kYearLowest = -1000000000;
constexpr std::int64_t kYearHighest = 1000000000;

std::int64_t clamp_year(std::int64_t year) {
  return year < kYearLowest    ? kYearLowest
         : year > kYearHighest ? kYearHighest
                               : year;
}

// mktime with tm_isdst = -1. glibc's mktime starts from the UTC offset of
// its previous call, which decides between the two readings of an
// ambiguous local time; a call for noon of the same day first makes that
// start, and so the choice, the same on every call.
std::time_t local_time(std::tm tm) {
  std::tm noon = tm;
  noon.tm_hour = 12;
  noon.tm_min = 0;
  noon.tm_sec = 0;
  noon.tm_isdst = -1;
  std::mktime(&noon);
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

std::tm tm_of(const Stamp& stamp, std::int64_t year) {
  std::tm tm{};
  tm.tm_year = static_cast<int>(clamp_year(year) - 1900);
  tm.tm_mon = stamp.month;
  tm.tm_mday = stamp.day;
  tm.tm_hour = stamp.hour;
  tm.tm_min = stamp.minute;
  tm.tm_sec = stamp.second;
  return tm;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int two_digits(const char* p) { return (p[0] - '0') * 10 + (p[1] - '0'); }

// The month of the three letters at p, as the tosser writes them; -1 for
// anything else.
int month_at(const char* p) {
  static constexpr char kNames[12][4] = {"Jan", "Feb", "Mar", "Apr",
                                         "May", "Jun", "Jul", "Aug",
                                         "Sep", "Oct", "Nov", "Dec"};
  for (int m = 0; m < 12; ++m) {
    if (p[0] == kNames[m][0] && p[1] == kNames[m][1] && p[2] == kNames[m][2]) {
      return m;
    }
  }
  return -1;
}

// "DD Mon" at p (columns 2 to 7 of a piece): the day and the month.
bool read_day_month(const char* p, Stamp& stamp) {
  if (!is_digit(p[0]) || !is_digit(p[1]) || p[2] != ' ') return false;
  const int day = two_digits(p);
  const int month = month_at(p + 3);
  if (day < 1 || day > 31 || month < 0) return false;
  stamp.day = day;
  stamp.month = month;
  return true;
}

// " HH:MM:SS" at p (columns 8 to 16 of a piece).
bool read_clock(const char* p, Stamp& stamp) {
  if (p[0] != ' ' || p[3] != ':' || p[6] != ':') return false;
  if (!is_digit(p[1]) || !is_digit(p[2]) || !is_digit(p[4]) ||
      !is_digit(p[5]) || !is_digit(p[7]) || !is_digit(p[8])) {
    return false;
  }
  const int hour = two_digits(p + 1);
  const int minute = two_digits(p + 4);
  const int second = two_digits(p + 7);
  if (hour > 23 || minute > 59 || second > 59) return false;
  stamp.hour = hour;
  stamp.minute = minute;
  stamp.second = second;
  return true;
}

constexpr std::size_t kStampBytes = kStampEnd - 2;  // columns 2 to 16
constexpr std::size_t kDayMonthBytes = 6;           // "DD Mon"

int seconds_of_day(const Stamp& stamp) {
  return stamp.hour * 3600 + stamp.minute * 60 + stamp.second;
}

std::int64_t distance(std::time_t a, std::time_t b) {
  // Times stay within a few 10^16 seconds: no overflow.
  const std::int64_t d = static_cast<std::int64_t>(a) - b;
  return d < 0 ? -d : d;
}

// The year rule of stamp_year, with the local time of a stamp in a year
// given by `time_of` (stamp_time, or a StampClock that keeps the days it
// met).
template <class TimeOf>
std::int64_t year_by_rule(const Stamp& stamp,
                          const std::optional<DatedStamp>& after,
                          std::time_t anchor, TimeOf&& time_of) {
  if (!after) {
    const std::int64_t year = local_year(anchor);
    const std::time_t latest =
        anchor > std::numeric_limits<std::time_t>::max() - 86400
            ? std::numeric_limits<std::time_t>::max()
            : anchor + 86400;
    for (std::int64_t y = year + 1; y >= year - 1; --y) {
      if (time_of(stamp, clamp_year(y)) <= latest) return clamp_year(y);
    }
    return clamp_year(year - 1);
  }
  std::int64_t best = clamp_year(after->year - 1);
  std::int64_t best_distance = distance(time_of(stamp, best), after->time);
  for (std::int64_t y = after->year; y <= after->year + 1; ++y) {
    const std::int64_t d = distance(time_of(stamp, clamp_year(y)), after->time);
    if (d < best_distance) {
      best = clamp_year(y);
      best_distance = d;
    }
  }
  return best;
}

// The period search: each file read backward from its end through one
// buffer, its stamped pieces given years and times on the way, until a
// stamped piece before `since` is met.
class StretchSearch {
 public:
  // `files` holds at least one file.
  StretchSearch(PeriodFiles& files, std::optional<std::time_t> since,
                std::optional<std::time_t> until, std::size_t buffer_size)
      : source_(files),
        files_(files.count()),
        since_(since.value_or(std::numeric_limits<std::time_t>::min())),
        until_(until.value_or(std::numeric_limits<std::time_t>::max())),
        capacity_(buffer_size < kAuxBytes ? kAuxBytes : buffer_size),
        buffer_(new char[capacity_]) {}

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
      const bool go_on = scan_file(i);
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
  // The bytes cut_piece is given at the end of a line: from the last
  // multiple of kMaxPiece at least kMaxPiece before its end.
  static constexpr std::size_t kAuxBytes = 1024;

  StretchEdge normalize(StretchEdge edge) const {
    while (edge.file + 1 < files_.size() &&
           edge.offset == files_[edge.file].size) {
      edge = {edge.file + 1, 0};
    }
    return edge;
  }

  void read_at(char* into, std::uint64_t offset, std::size_t length) {
    const PeriodFile& file = files_[file_];
    std::size_t done = 0;
    while (done < length) {
      const ssize_t n = ::pread(file.fd, into + done, length - done,
                                static_cast<off_t>(file.base + offset + done));
      if (n > 0) {
        done += static_cast<std::size_t>(n);
      } else if (n == 0) {
        // The file is shorter than it was when its size was taken.
        fatal(read_failure(file.name, kShortRead));
      } else if (errno != EINTR) {
        fatal(read_failure(file.name, std::strerror(errno)));
      }
    }
  }

  // False once the stamped piece before `since` is met.
  bool scan_file(std::size_t index) {
    file_ = index;
    has_next_ = false;
    anchor_ = files_[index].anchor;
    std::uint64_t pos = files_[index].size;  // lines from here on are done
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
    if (n <= kMaxPiece) return n < kStampEnd || piece(start, p);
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
      if (!piece(start + k * kMaxPiece, p + k * kMaxPiece)) return false;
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
      if (stamped[count] && !piece(start + starts[count], p + starts[count])) {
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
    std::uint64_t at = window;
    start = 0;
    while (at > 0) {
      const std::uint64_t from = at > capacity_ ? at - capacity_ : 0;
      const std::size_t length = static_cast<std::size_t>(at - from);
      read_at(buffer_.get(), from, length);
      const void* newline = memrchr(buffer_.get(), '\n', length);
      if (newline != nullptr) {
        start = from +
                static_cast<std::uint64_t>(static_cast<const char*>(newline) -
                                           buffer_.get()) +
                1;
        break;
      }
      at = from;
    }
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
        if (!piece(from + (k - first) * kMaxPiece,
                   buffer_.get() + (k - first) * kMaxPiece)) {
          return false;
        }
      }
      last = first;
    }
    return true;
  }

  // A piece at `offset` whose first kStampEnd bytes are at c, all of them
  // the piece's own but for a NUL among them (which ends its text).
  inline bool piece(std::uint64_t offset, const char* c) {
    // Most stamps are those of the piece after them: the same year and
    // time. Two loads compare the 15 characters.
    const char* s = c + 2;
    if (has_next_ && load8(s) == next_head_ && load8(s + 7) == next_tail_ &&
        c[0] != '\0' && c[1] != '\0') {
      return stamped(offset, next_time_, next_year_);
    }
    return new_stamp(offset, c);
  }

  static std::uint64_t load8(const char* p) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }

  // piece() for a stamp unlike the one after it, or none.
  __attribute__((noinline)) bool new_stamp(std::uint64_t offset,
                                           const char* c) {
    if (c[0] == '\0' || c[1] == '\0' || c[0] == '\n' || c[1] == '\n') {
      return true;
    }
    const char* s = c + 2;
    std::time_t t;
    if (has_next_ && std::memcmp(s, next_bytes_, kDayMonthBytes) == 0) {
      // The same day: the same year.
      Stamp stamp = next_stamp_;
      if (!read_clock(s + kDayMonthBytes, stamp)) return true;
      t = clock_.at(stamp, next_year_);
      next_stamp_ = stamp;
    } else {
      Stamp stamp;
      if (!read_day_month(s, stamp) || !read_clock(s + kDayMonthBytes, stamp)) {
        return true;
      }
      std::optional<DatedStamp> after;
      if (has_next_) after = DatedStamp{next_year_, next_time_};
      const std::int64_t later_year = next_year_;
      next_year_ = year_by_rule(
          stamp, after, anchor_,
          [this](const Stamp& s, std::int64_t y) { return clock_.at(s, y); });
      // A mark where going forward from this stamp would miss the year of
      // the one after it.
      if (years_ != nullptr && has_next_ && has_mark_ &&
          following_year(next_stamp_, stamp, next_year_) != later_year) {
        marks_.push_back({mark_offset_, later_year});
      }
      t = clock_.at(stamp, next_year_);
      next_stamp_ = stamp;
      has_next_ = true;
    }
    std::memcpy(next_bytes_, s, kStampBytes);
    next_head_ = load8(s);
    next_tail_ = load8(s + 7);
    next_time_ = t;
    return stamped(offset, t, next_year_);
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

  // The YearMarks of the file being read, from its end backward, and the
  // latest stamped piece met in the stretch (the earliest so far).
  void finish_marks(std::size_t index) {
    if (years_ == nullptr) return;
    if (has_mark_ && (marks_.empty() || marks_.back().offset != mark_offset_)) {
      marks_.push_back({mark_offset_, mark_year_});
    }
    (*years_)[index].assign(marks_.rbegin(), marks_.rend());
  }

  std::vector<std::vector<YearMark>>* years_ = nullptr;
  std::vector<YearMark> marks_;
  bool has_mark_ = false;
  std::uint64_t mark_offset_ = 0;
  std::int64_t mark_year_ = 0;

  PeriodFiles& source_;
  std::vector<PeriodFile> files_;  // those asked for, at their indices
  // Without since no time is before it; without until none is at or past
  // it: stamp times stay within a few 10^16 seconds.
  const std::time_t since_;
  const std::time_t until_;
  const std::size_t capacity_;
  std::unique_ptr<char[]> buffer_;  // the bytes of the file being read
  StretchEdge log_end_{0, 0};
  StretchEdge after_{0, 0};  // the stamped piece after the ones still to come
  StretchEdge end_{0, 0};    // the earliest stamped piece met at or past until
  StretchEdge begin_{0, 0};
  bool seen_stamp_ = false;
  StampClock clock_;

  // The file being read and the stamped piece after the ones to come in
  // it (the last one met).
  std::size_t file_ = 0;
  std::time_t anchor_ = 0;
  bool has_next_ = false;
  char next_bytes_[kStampBytes] = {};
  std::uint64_t next_head_ = 0;  // its first and last eight characters
  std::uint64_t next_tail_ = 0;
  Stamp next_stamp_{};
  std::int64_t next_year_ = 0;
  std::time_t next_time_ = 0;
};

}  // namespace

std::optional<Stamp> read_stamp(std::string_view text) {
  if (text.size() < kStampEnd) return std::nullopt;
  Stamp stamp;
  if (!read_day_month(text.data() + 2, stamp) ||
      !read_clock(text.data() + 2 + kDayMonthBytes, stamp)) {
    return std::nullopt;
  }
  return stamp;
}

std::time_t stamp_time(const Stamp& stamp, std::int64_t year) {
  return local_time(tm_of(stamp, year));
}

std::int64_t stamp_year(const Stamp& stamp,
                        const std::optional<DatedStamp>& after,
                        std::time_t anchor) {
  return year_by_rule(stamp, after, anchor, stamp_time);
}

std::int64_t local_year(std::time_t t) {
  std::tm tm{};
  if (localtime_r(&t, &tm) == nullptr) {
    return t < 0 ? kYearLowest : kYearHighest;
  }
  return clamp_year(static_cast<std::int64_t>(tm.tm_year) + 1900);
}

std::optional<std::time_t> parse_when(std::string_view text, std::time_t now) {
  std::tm tm{};
  if (text == "today" || text == "yesterday") {
    if (localtime_r(&now, &tm) == nullptr) return std::nullopt;
    tm.tm_hour = 0;
    tm.tm_min = 0;
    tm.tm_sec = 0;
    if (text == "yesterday") --tm.tm_mday;
    return local_time(tm);
  }
  const std::size_t size = text.size();
  if (size != 7 && size != 10 && size != 16 && size != 19) {
    return std::nullopt;
  }
  // The digits of each field at their columns; the separators between.
  const auto number = [&](std::size_t at, std::size_t width, int& value) {
    value = 0;
    for (std::size_t i = at; i < at + width; ++i) {
      if (!is_digit(text[i])) return false;
      value = value * 10 + (text[i] - '0');
    }
    return true;
  };
  int year = 0, month = 0, day = 1, hour = 0, minute = 0, second = 0;
  if (!number(0, 4, year) || text[4] != '-' || !number(5, 2, month)) {
    return std::nullopt;
  }
  if (size >= 10 && (text[7] != '-' || !number(8, 2, day))) {
    return std::nullopt;
  }
  if (size >= 16 &&
      ((text[10] != ' ' && text[10] != 'T') || !number(11, 2, hour) ||
       text[13] != ':' || !number(14, 2, minute))) {
    return std::nullopt;
  }
  if (size == 19 && (text[16] != ':' || !number(17, 2, second))) {
    return std::nullopt;
  }
  static constexpr int kMonthDays[] = {31, 28, 31, 30, 31, 30,
                                       31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return std::nullopt;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  const int month_days = kMonthDays[month - 1] + (month == 2 && leap ? 1 : 0);
  if (day < 1 || day > month_days || hour > 23 || minute > 59 || second > 59) {
    return std::nullopt;
  }
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  return local_time(tm);
}

Stretch find_stretch(PeriodFiles& files, std::optional<std::time_t> since,
                     std::optional<std::time_t> until, std::size_t buffer_size,
                     std::vector<std::vector<YearMark>>* years) {
  if (years != nullptr) years->clear();
  if (files.count() == 0) return {{0, 0}, {0, 0}};
  return StretchSearch(files, since, until, buffer_size).run(years);
}

Stretch find_stretch(const std::vector<PeriodFile>& files,
                     std::optional<std::time_t> since,
                     std::optional<std::time_t> until, std::size_t buffer_size,
                     std::vector<std::vector<YearMark>>* years) {
  class AtHand final : public PeriodFiles {
   public:
    explicit AtHand(const std::vector<PeriodFile>& files) : files_(files) {}
    std::size_t count() const override { return files_.size(); }
    PeriodFile file(std::size_t index) override { return files_[index]; }

   private:
    const std::vector<PeriodFile>& files_;
  } at_hand(files);
  return find_stretch(at_hand, since, until, buffer_size, years);
}

std::int64_t following_year(const Stamp& stamp, const Stamp& before,
                            std::int64_t before_year) {
  before_year = clamp_year(before_year);
  const std::int64_t from =
      days_from_civil(before_year, before.month + 1, before.day);
  std::int64_t best = before_year;
  std::int64_t best_distance = -1;
  for (std::int64_t year = before_year - 1; year <= before_year + 1; ++year) {
    const std::int64_t d =
        days_from_civil(clamp_year(year), stamp.month + 1, stamp.day) - from;
    const std::int64_t distance = d < 0 ? -d : d;
    if (best_distance < 0 || distance < best_distance) {
      best = clamp_year(year);
      best_distance = distance;
    }
  }
  return best;
}

std::time_t StampClock::at(const Stamp& stamp, std::int64_t year) {
  const Day& day = day_of(stamp, year);
  if (day.regular) return day.midnight + seconds_of_day(stamp);
  return stamp_time(stamp, year);
}

PieceTime StampClock::local(const Stamp& stamp, std::int64_t year) {
  const Day& day = day_of(stamp, year);
  PieceTime t;
  t.dated = true;
  if (day.regular) {
    std::int64_t y;
    civil_from_days(day.days, y, t.month, t.day);
    t.year = static_cast<int>(y);
    t.hour = stamp.hour;
    return t;
  }
  const std::time_t when = stamp_time(stamp, year);
  std::tm tm{};
  if (localtime_r(&when, &tm) == nullptr) {
    // Beyond what localtime covers: the stamp's own fields.
    std::int64_t y;
    civil_from_days(
        days_from_civil(clamp_year(year), stamp.month + 1, stamp.day), y,
        t.month, t.day);
    t.year = static_cast<int>(y);
    t.hour = stamp.hour;
    return t;
  }
  t.year = tm.tm_year + 1900;
  t.month = tm.tm_mon + 1;
  t.day = tm.tm_mday;
  t.hour = tm.tm_hour;
  return t;
}

const StampClock::Day& StampClock::day_of(const Stamp& stamp,
                                          std::int64_t year) {
  const std::size_t slot = static_cast<std::size_t>(
      (static_cast<std::uint64_t>(year) * 372u +
       static_cast<std::uint64_t>(stamp.month) * 31u +
       static_cast<std::uint64_t>(stamp.day)) %
      kDays);
  Day& day = days_[slot];
  if (day.year == year && day.month == stamp.month && day.mday == stamp.day) {
    return day;
  }
  day.year = year;
  day.month = stamp.month;
  day.mday = stamp.day;
  day.regular = false;
  const std::int64_t days =
      days_from_civil(clamp_year(year), stamp.month + 1, stamp.day);
  day.days = days;
  // The instant whose local time is that midnight: the offset of the
  // last day met, else the one found at the first guess.
  std::int64_t offset = offset_;
  for (int guess = 0; guess < 2 && !day.regular; ++guess) {
    const std::time_t midnight = days * 86400 - offset;
    std::tm first{};
    if (localtime_r(&midnight, &first) == nullptr) break;
    if (first.tm_hour == 0 && first.tm_min == 0 && first.tm_sec == 0 &&
        days_from_civil(static_cast<std::int64_t>(first.tm_year) + 1900,
                        first.tm_mon + 1, first.tm_mday) == days) {
      const std::time_t before_next = midnight + 86399;
      std::tm last{};
      day.regular = localtime_r(&before_next, &last) != nullptr &&
                    last.tm_gmtoff == first.tm_gmtoff;
      day.midnight = midnight;
    }
    offset = first.tm_gmtoff;
  }
  if (day.regular) offset_ = offset;
  return day;
}

void PieceClock::start_file(const std::vector<YearMark>* marks) {
  marks_ = marks;
  next_mark_ = 0;
  has_before_ = false;
}

PieceTime PieceClock::at(std::uint64_t offset, const Stamp& stamp) {
  std::int64_t year;
  if (marks_ != nullptr) {
    while (next_mark_ < marks_->size() &&
           (*marks_)[next_mark_].offset < offset) {
      ++next_mark_;
    }
  }
  if (marks_ != nullptr && next_mark_ < marks_->size() &&
      (*marks_)[next_mark_].offset == offset) {
    year = (*marks_)[next_mark_++].year;
  } else if (!has_before_) {
    year = fallback_year_;
  } else if (stamp.day == before_.day && stamp.month == before_.month) {
    year = before_year_;
  } else {
    year = following_year(stamp, before_, before_year_);
  }
  has_before_ = true;
  before_ = stamp;
  before_year_ = year;
  return clock_.local(stamp, year);
}

}  // namespace vorlen

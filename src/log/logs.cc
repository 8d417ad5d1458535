// Opening the logs: their order, each opened and sniffed once, and the
// stretch of a period cut out of them.

#include "log/logs.h"

#include <string.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/fatal.h"
#include "base/io.h"
#include "log/cut.h"
#include "log/period.h"
#include "log/source.h"

namespace vorlen {

namespace {

// Plain logs a period's search keeps open to read them in place; the
// logs it meets past these are copied to the scratch file like gzip logs,
// so that the descriptors of a run do not grow with the number of logs.
constexpr std::size_t kLogsHeldOpen = 64;

std::string name_in_messages(const LogFacts& facts, PathInMessages names) {
  return names == PathInMessages::kYes ? facts.name : std::string();
}

// The logs of `paths` with what stat says of them, in the order given.
std::vector<LogEntry> ordered_logs(const std::vector<std::string>& paths,
                                   std::time_t now, PathInMessages names) {
  std::vector<LogEntry> logs(paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) {
    LogFacts& facts = logs[i].facts;
    facts.path = paths[i];
    facts.name = paths[i] == "-" ? "standard input" : paths[i];
    facts.anchor = now;
    if (paths[i] == "-") {
      facts.stream = true;
      // A closed standard input fails here, before any file is opened
      // that could take its descriptor.
      if (::fcntl(STDIN_FILENO, F_GETFD) < 0) {
        fatal(
            read_failure(name_in_messages(facts, names), std::strerror(errno)));
      }
      continue;
    }
    struct stat info;
    if (::stat(paths[i].c_str(), &info) != 0) {
      fatal(open_failure(name_in_messages(facts, names), errno));
    }
    facts.stream = !S_ISREG(info.st_mode);
    if (!facts.stream) {
      facts.anchor = info.st_mtime;
      facts.size = static_cast<std::uint64_t>(info.st_size);
    }
  }
  return logs;
}

// A scratch file in TMPDIR (or /tmp) that no path names: it goes when its
// descriptor is closed.
class ScratchFile {
 public:
  ScratchFile() = default;
  ~ScratchFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  int fd() const { return fd_; }
  std::uint64_t size() const { return size_; }

  // Appends `size` bytes; ends the run when they cannot be written.
  void append(const char* data, std::size_t size) {
    if (fd_ < 0) make();
    const int err = write_all(fd_, std::string_view(data, size));
    if (err != 0) {
      fatal(with_errno("unable to write a temporary file in " + dir_, err));
    }
    size_ += size;
  }

  // Hands the descriptor over; the caller closes it.
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  void make() {
    const char* dir = std::getenv("TMPDIR");
    dir_ = (dir != nullptr && *dir != '\0') ? dir : "/tmp";
    std::string path = dir_ + "/vorlen.XXXXXX";
    fd_ = ::mkostemp(path.data(), O_CLOEXEC);
    if (fd_ < 0) {
      fatal(with_errno("unable to make a temporary file in " + dir_, errno));
    }
    ::unlink(path.c_str());
  }

  int fd_ = -1;
  std::uint64_t size_ = 0;
  std::string dir_;
};

// Copies the rest of the text `reader` reads to `scratch`: the offset in
// it where the copy begins, or nullopt when the text cannot be read to its
// end (reader.failure() tells why).
std::optional<std::uint64_t> copy_text(TextReader& reader,
                                       ScratchFile& scratch) {
  static char block[64 * 1024];
  const std::uint64_t base = scratch.size();
  for (;;) {
    const std::ptrdiff_t n = reader.read(block, sizeof block);
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    scratch.append(block, static_cast<std::size_t>(n));
  }
  return base;
}

// copy_text, the run ended when the text cannot be read.
std::uint64_t copy_whole_text(TextReader& reader, ScratchFile& scratch) {
  const std::optional<std::uint64_t> base = copy_text(reader, scratch);
  if (!base) fatal(reader.failure());
  return *base;
}

// The logs of a period's search: each opened when the search asks for it
// (from the last to the first), read in place when it is a plain regular
// file, copied as text to the scratch file when it cannot be read backward
// (standard input, a pipe, a gzip log).
class SearchedLogs final : public PeriodFiles {
 public:
  SearchedLogs(std::vector<LogEntry>& logs, ScratchFile& scratch,
               PathInMessages names)
      : logs_(logs), scratch_(scratch), names_(names) {}

  std::size_t count() const override { return logs_.size(); }

  PeriodFile file(std::size_t index) override {
    LogEntry& log = logs_[index];
    TextReader reader;
    if (!reader.open(log, names_)) fatal(reader.failure());
    const std::string name = name_in_messages(log.facts, names_);
    // Copied already, when its order was found.
    if (log.copied) {
      return {log.fd, log.facts.size, log.facts.anchor, name, log.base};
    }
    if (!log.facts.stream && log.kind == LogKind::kPlain &&
        held_ < kLogsHeldOpen) {
      ++held_;
      return {log.fd, log.facts.size, log.facts.anchor, name};
    }
    const std::uint64_t base = copy_whole_text(reader, scratch_);
    close_entry(log);
    log.copied = true;
    log.fd = scratch_.fd();
    log.base = base;
    log.facts.size = scratch_.size() - base;
    log.kind = LogKind::kPlain;
    return {log.fd, log.facts.size, log.facts.anchor, name, base};
  }

 private:
  std::vector<LogEntry>& logs_;
  ScratchFile& scratch_;
  PathInMessages names_;
  std::size_t held_ = 0;
};

// Where the parts of the logs that a history has not recorded go, as each
// log is cut in turn: `runs` keeps them as recorded (in the history's
// transaction), each part read in place or from its copy in `scratch` is
// kept in `parts`, and `files` gets each part, for the search of its years.
struct RecordedCut {
  RecordedRuns& runs;
  PathInMessages names;
  ScratchFile& scratch;
  std::vector<PeriodFile>& files;
  std::vector<LogEntry> parts;
};

// A gzip regular file as a history knows it again: its size and trailer;
// nullopt for any other log.
std::optional<GzipMark> gzip_mark(const LogEntry& log, PathInMessages names) {
  if (log.facts.stream || log.kind != LogKind::kGzip || log.facts.size < 18) {
    return std::nullopt;
  }
  GzipMark mark;
  mark.size = log.facts.size;
  read_log_at(log.fd, reinterpret_cast<char*>(mark.trailer),
              sizeof mark.trailer, log.facts.size - sizeof mark.trailer,
              name_in_messages(log.facts, names));
  return mark;
}

// The new lines of `log`, whose text is at `text`: a part for each range
// of them, read in place (the last part takes the log's descriptor) or,
// `copied`, from the scratch file.
void keep_parts(LogEntry& log, const TextSpan& text, bool copied,
                const std::vector<LineRange>& ranges, RecordedCut& cut) {
  for (const LineRange& range : ranges) {
    LogEntry part;
    part.facts = log.facts;
    part.fd = text.fd;
    part.sniffed = true;
    part.kind = LogKind::kPlain;
    const std::uint64_t size = range.end - range.begin;
    if (copied) {
      part.copied = true;
      part.base = text.base + range.begin;
      part.facts.size = size;
      part.end = size;
      cut.files.push_back({text.fd, size, log.facts.anchor, text.name,
                           part.base});
    } else {
      part.begin = range.begin;
      part.end = range.end;
      cut.files.push_back({text.fd, size, log.facts.anchor, text.name,
                           range.begin});
    }
    cut.parts.push_back(std::move(part));
  }
  if (!copied && !ranges.empty() && log.owns_fd) {
    cut.parts.back().owns_fd = true;
    log.owns_fd = false;
  }
  close_entry(log);
}

// The lines of `text` that a history kept before it knew runs by digest
// recorded (it knew a text by its first bytes and the bytes recorded of
// it), kept as recorded runs now, so that they are not new.
void take_legacy(const TextSpan& text, RecordedCut& cut, LastLine last) {
  char head[4096];
  const auto n =
      static_cast<std::size_t>(std::min<std::uint64_t>(text.size, sizeof head));
  if (n == 0) return;
  read_log_at(text.fd, head, n, text.base, text.name);
  const std::uint64_t recorded = cut.runs.legacy_recorded({head, n});
  if (recorded == 0) return;
  TextSpan part = text;
  part.size = std::min(recorded, text.size);
  unrecorded_lines(part, cut.runs, last);
}

// The parts of the logs that `cut.runs` has not recorded, each log cut in
// turn, into cut.parts. A plain regular file is read in place, its last
// line waiting while it has no line end; any other log (standard input, a
// pipe, a gzip log) is copied whole to the scratch file first, unless it
// is a gzip file recorded to its end.
void cut_recorded(std::vector<LogEntry>& logs, RecordedCut& cut) {
  for (LogEntry& log : logs) {
    TextReader reader;
    if (!reader.open(log, cut.names)) fatal(reader.failure());
    const std::string name = name_in_messages(log.facts, cut.names);
    if (!log.facts.stream && log.kind == LogKind::kPlain) {
      const TextSpan text{log.fd, 0, log.facts.size, name};
      take_legacy(text, cut, LastLine::kWaits);
      keep_parts(log, text, false,
                 unrecorded_lines(text, cut.runs, LastLine::kWaits), cut);
      continue;
    }
    const std::optional<GzipMark> mark = gzip_mark(log, cut.names);
    if (mark && cut.runs.gzip_recorded(*mark)) {
      close_entry(log);
      continue;
    }
    const std::uint64_t base = copy_whole_text(reader, cut.scratch);
    const TextSpan text{cut.scratch.fd(), base, cut.scratch.size() - base,
                        name};
    take_legacy(text, cut, LastLine::kCounts);
    keep_parts(log, text, true,
               unrecorded_lines(text, cut.runs, LastLine::kCounts), cut);
    if (mark) cut.runs.keep_gzip(*mark);
  }
}

// The text of a regular file, to be read by position: a plain file in
// place, through its own descriptor, a gzip file copied as text to
// `scratch`. nullopt, with nothing said, when it cannot be opened or read
// to its end: the failure is told when the reading comes to it.
std::optional<PeriodFile> text_of(LogEntry& log, ScratchFile& scratch,
                                  PathInMessages names) {
  TextReader reader;
  if (!reader.open(log, names)) return std::nullopt;
  const std::string name = name_in_messages(log.facts, names);
  if (log.kind == LogKind::kPlain) {
    return PeriodFile{log.fd, log.facts.size, log.facts.anchor, name};
  }
  const std::optional<std::uint64_t> base = copy_text(reader, scratch);
  if (!base) return std::nullopt;
  return PeriodFile{scratch.fd(), scratch.size() - *base, log.facts.anchor,
                    name, *base};
}

// Puts the logs in the order their lines were written: the regular files
// by the first stamp of each with its year, a file without a stamp by its
// modification time, then standard input and the other streams; ties keep
// the order given. A file's lines carry their own time, which stays right
// when the file is copied, restored or touched. Two files that hold the
// same run of the tosser draw one warning naming both.
//
// A file that cannot be read to its end here (a broken gzip file) is put
// by its modification time: its failure is told when, and if, the reading
// comes to it, as a period's search may never need it. A gzip file that
// `recorded` (a history) knows to its end is not read again at all.
//
// Each file's stamps are given their years for its first stamp's time,
// as a reading with years gives them; the YearMarks of every log, in the
// order taken, when each log is a regular file that was read here, so
// that such a reading needs no second search (nullopt otherwise).
//
// A gzip file's text is copied to `scratch` for that; without `recorded`
// the log is then read from its copy (LogEntry::copied), not inflated a
// second time, and the caller keeps `scratch` for the reading.
std::optional<std::vector<std::vector<YearMark>>> order_logs(
    std::vector<LogEntry>& logs, PathInMessages names, RecordedRuns* recorded,
    ScratchFile& scratch) {
  std::size_t files = 0;
  for (const LogEntry& log : logs) files += log.facts.stream ? 0 : 1;
  std::vector<std::size_t> order(logs.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::vector<Moment> key(logs.size(), 0);
  std::vector<bool> stamped(logs.size(), false);
  std::vector<std::vector<YearMark>> years(logs.size());
  bool all_years = files == logs.size();
  std::vector<PeriodFile> texts(logs.size(), PeriodFile{-1, 0, 0, {}});
  // One regular file has no order to find, and its text is read once.
  if (files >= 2) {
    for (std::size_t i = 0; i < logs.size(); ++i) {
      LogEntry& log = logs[i];
      if (log.facts.stream) continue;
      key[i] = log.facts.anchor;
      TextReader reader;
      if (recorded != nullptr && reader.open(log, names)) {
        const std::optional<GzipMark> mark = gzip_mark(log, names);
        if (mark && recorded->gzip_recorded(*mark)) {
          close_entry(log);
          all_years = false;
          continue;
        }
      }
      const std::optional<PeriodFile> text = text_of(log, scratch, names);
      all_years = all_years && text.has_value();
      if (text) {
        std::vector<std::vector<YearMark>> marks;
        find_stretch({*text}, std::nullopt, std::nullopt, kPeriodBuffer,
                     &marks);
        years[i] = std::move(marks[0]);
        if (!years[i].empty()) {
          // The first mark is the file's first stamped piece, with its
          // year.
          char head[kStampEnd];
          read_log_at(text->fd, head, sizeof head,
                      text->base + years[i][0].offset, text->name);
          const std::optional<Stamp> stamp =
              read_stamp(std::string_view(head, sizeof head));
          if (stamp) {
            stamped[i] = true;
            key[i] = stamp_time(*stamp, years[i][0].year);
          }
        }
        // A copy in the scratch file is kept for the overlap below; a plain
        // file is opened again when it needs reading, so that many logs do
        // not hold many descriptors.
        if (log.kind != LogKind::kPlain) texts[i] = *text;
      }
      close_entry(log);
    }
  }
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) {
                     if (logs[a].facts.stream != logs[b].facts.stream) {
                       return logs[b].facts.stream;
                     }
                     return !logs[a].facts.stream && key[a] < key[b];
                   });
  // Where each run of the tosser was met first, in the order of reading:
  // a later file with the same run holds the same lines. Each pair of
  // files is told once.
  std::unordered_map<std::uint64_t, std::size_t> met;
  std::set<std::pair<std::size_t, std::size_t>> told;
  for (std::size_t x = 0; x < files; ++x) {
    const std::size_t b = order[x];
    if (!stamped[b]) continue;
    const bool in_place = texts[b].fd < 0;
    const std::optional<PeriodFile> text =
        in_place ? text_of(logs[b], scratch, names) : texts[b];
    if (!text) continue;
    for (const std::uint64_t start :
         run_starts({text->fd, text->base, text->size, text->name})) {
      const auto [at, first] = met.emplace(start, x);
      if (first || at->second == x || !told.emplace(at->second, x).second) {
        continue;
      }
      std::fprintf(stderr, "vorlen: %s and %s hold the same lines\n",
                   logs[order[at->second]].facts.name.c_str(),
                   logs[b].facts.name.c_str());
    }
    if (in_place) close_entry(logs[b]);
  }
  if (recorded == nullptr) {
    for (std::size_t i = 0; i < logs.size(); ++i) {
      if (texts[i].fd < 0) continue;
      LogEntry& log = logs[i];
      log.copied = true;
      log.fd = texts[i].fd;
      log.owns_fd = false;
      log.base = texts[i].base;
      log.facts.size = texts[i].size;
      log.kind = LogKind::kPlain;
    }
  }
  std::vector<LogEntry> ordered;
  std::vector<std::vector<YearMark>> ordered_years;
  ordered.reserve(logs.size());
  for (const std::size_t i : order) {
    ordered.push_back(std::move(logs[i]));
    ordered_years.push_back(std::move(years[i]));
  }
  logs = std::move(ordered);
  if (files < 2 || !all_years) return std::nullopt;
  return ordered_years;
}

// What a source reads: the logs, or the parts of them, in order, the
// scratch file that holds the copies (-1 when there is none), and the
// YearMarks, or the guess of the years, of each log.
struct SourceLogs {
  std::vector<LogEntry> logs;
  int scratch_fd = -1;
  std::vector<std::vector<YearMark>> years;
  std::vector<std::optional<YearGuess>> guesses;
};

// The year of the first stamp in the first kLineProbe bytes of the text
// `reader` reads (a gzip log's), by the rule of a file's last stamp:
// right for a log of less than a year, which a rotated one mostly is.
std::optional<std::int64_t> gzip_first_year(TextReader& reader,
                                            Moment anchor) {
  char head[kLineProbe];
  std::size_t size = 0;
  while (size < sizeof head) {
    const std::ptrdiff_t n = reader.read(head + size, sizeof head - size);
    if (n <= 0) break;
    size += static_cast<std::size_t>(n);
  }
  std::size_t at = 0;
  if (!stamped_line_in(std::string_view(head, size), at)) return std::nullopt;
  const std::optional<Stamp> stamp =
      read_stamp(std::string_view(head + at, kStampEnd));
  if (!stamp) return std::nullopt;
  return stamp_year(*stamp, std::nullopt, anchor);
}

// open_logs for the years of one regular file: a guess of them, for the
// reading to confirm, `shift` years added to its first stamp's. nullopt,
// with nothing told, when the log cannot be opened or holds no stamp at
// its start: the years are then found from its end.
std::optional<SourceLogs> guessed_logs(std::vector<LogEntry>& logs,
                                       PathInMessages names,
                                       std::int64_t shift) {
  if (logs.size() != 1 || logs[0].facts.stream) return std::nullopt;
  LogEntry& log = logs[0];
  TextReader reader;
  if (!reader.open(log, names)) return std::nullopt;
  std::optional<std::int64_t> first;
  if (log.kind == LogKind::kPlain) {
    const std::optional<YearMark> mark =
        guess_first_year({log.fd, log.facts.size, log.facts.anchor,
                          name_in_messages(log.facts, names)});
    if (mark) first = mark->year;
    // As far as a search from the end would read it: lines written on
    // meanwhile wait for the next run.
    log.end = log.facts.size;
  } else if (log.kind == LogKind::kGzip) {
    first = gzip_first_year(reader, log.facts.anchor);
  }
  if (!first) {
    log.end = UINT64_MAX;
    return std::nullopt;
  }
  SourceLogs source;
  source.years.resize(1);
  source.guesses = {YearGuess{*first + shift, log.facts.anchor}};
  source.logs = std::move(logs);
  return source;
}

// open_logs with a history: the parts of the logs it has not recorded.
SourceLogs unrecorded_logs(std::vector<LogEntry>& logs, RecordedRuns& runs,
                           PathInMessages names, bool with_years) {
  ScratchFile scratch;
  std::vector<PeriodFile> files;
  RecordedCut cut{runs, names, scratch, files, {}};
  std::vector<std::vector<YearMark>> years;
  try {
    cut_recorded(logs, cut);
    if (with_years && !files.empty()) {
      find_stretch(files, std::nullopt, std::nullopt, kPeriodBuffer, &years);
      // The marks of a part read in place are at offsets of its file.
      for (std::size_t i = 0; i < cut.parts.size(); ++i) {
        for (YearMark& mark : years[i]) mark.offset += cut.parts[i].begin;
      }
    }
  } catch (...) {
    for (LogEntry& log : logs) close_entry(log);
    for (LogEntry& log : cut.parts) close_entry(log);
    throw;
  }
  return {std::move(cut.parts), scratch.release(), std::move(years), {}};
}

// open_logs for a period that is not whole, or for the years: the logs in
// the period's stretch.
SourceLogs stretch_logs(std::vector<LogEntry>& logs, const Period& period,
                        PathInMessages names, bool with_years,
                        ScratchFile& scratch) {
  std::vector<std::vector<YearMark>> years;
  SourceLogs kept;
  try {
    SearchedLogs searched(logs, scratch, names);
    const Stretch stretch =
        find_stretch(searched, period.since, period.until, kPeriodBuffer,
                     with_years ? &years : nullptr);
    if (!period.whole() && !stretch.stamped && stretch.log_stamped) {
      std::fputs("vorlen: no line of the logs lies in the period\n", stderr);
    }
    for (std::size_t i = 0; i < logs.size(); ++i) {
      LogEntry& log = logs[i];
      if (i < stretch.begin.file || i > stretch.end.file) {
        close_entry(log);
        continue;
      }
      if (i == stretch.begin.file) log.begin = stretch.begin.offset;
      log.end = i == stretch.end.file ? stretch.end.offset : log.facts.size;
      kept.logs.push_back(std::move(log));
      log.owns_fd = false;
      if (with_years) kept.years.push_back(std::move(years[i]));
    }
  } catch (...) {
    for (LogEntry& log : logs) close_entry(log);
    throw;
  }
  return kept;
}

}  // namespace

class LogSource::Impl {
 public:
  Impl(std::vector<LogEntry> logs, PathInMessages names, int scratch_fd,
       std::vector<std::vector<YearMark>> years = {},
       std::vector<std::optional<YearGuess>> guesses = {})
      : logs_(std::move(logs)),
        names_(names),
        scratch_fd_(scratch_fd),
        years_(std::move(years)),
        guesses_(std::move(guesses)) {
    years_.resize(logs_.size());
    guesses_.resize(logs_.size());
    facts_.reserve(logs_.size());
    for (const LogEntry& log : logs_) facts_.push_back(log.facts);
  }
  ~Impl() {
    for (LogEntry& log : logs_) close_entry(log);
    if (scratch_fd_ >= 0) ::close(scratch_fd_);
  }
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  bool next_log() {
    if (current_ > 0) close_entry(logs_[current_ - 1]);
    if (!failure_.empty() || current_ == logs_.size()) {
      done_ = true;
      return false;
    }
    LogEntry& log = logs_[current_++];
    const bool opened = reader_.open(log, names_);
    facts_[current_ - 1] = log.facts;
    if (!opened) {
      failure_ = reader_.failure();
      return false;
    }
    return true;
  }

  std::ptrdiff_t read(char* buffer, std::size_t size) {
    if (current_ == 0 || !failure_.empty()) return failure_.empty() ? 0 : -1;
    const std::ptrdiff_t n = reader_.read(buffer, size);
    if (n < 0) failure_ = reader_.failure();
    return n;
  }

  const std::string& failure() const { return failure_; }
  const std::vector<LogFacts>& facts() const { return facts_; }
  std::uint64_t offset() const { return reader_.offset(); }
  std::uint64_t stored_offset() const { return reader_.stored_offset(); }
  const std::vector<YearMark>& years(std::size_t log) const {
    return years_[log];
  }
  std::optional<YearGuess> year_guess(std::size_t log) const {
    return guesses_[log];
  }
  std::size_t current() const {
    return current_ == 0 || reading_done() ? logs_.size() : current_ - 1;
  }

 private:
  std::vector<LogEntry> logs_;
  std::vector<LogFacts> facts_;
  PathInMessages names_;
  int scratch_fd_;
  std::vector<std::vector<YearMark>> years_;  // one a log
  std::vector<std::optional<YearGuess>> guesses_;  // one a log
  bool reading_done() const { return done_; }

  std::size_t current_ = 0;  // logs opened so far
  bool done_ = false;        // next_log found no more logs
  TextReader reader_;
  std::string failure_;
};

LogSource::LogSource(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
LogSource::LogSource(LogSource&&) noexcept = default;
LogSource& LogSource::operator=(LogSource&&) noexcept = default;
LogSource::~LogSource() = default;

bool LogSource::next_log() { return impl_->next_log(); }
std::ptrdiff_t LogSource::read(char* buffer, std::size_t size) {
  return impl_->read(buffer, size);
}
bool LogSource::failed() const { return !impl_->failure().empty(); }
const std::string& LogSource::failure() const { return impl_->failure(); }
const std::vector<LogFacts>& LogSource::logs() const { return impl_->facts(); }
std::uint64_t LogSource::offset() const { return impl_->offset(); }
std::uint64_t LogSource::stored_offset() const {
  return impl_->stored_offset();
}
const std::vector<YearMark>& LogSource::years(std::size_t log) const {
  return impl_->years(log);
}
std::optional<YearGuess> LogSource::year_guess(std::size_t log) const {
  return impl_->year_guess(log);
}
std::size_t LogSource::current() const { return impl_->current(); }

LogSource open_logs(const std::vector<std::string>& paths, const Period& period,
                    std::time_t now, PathInMessages names, bool with_years,
                    RecordedRuns* recorded,
                    std::optional<std::int64_t> guess_years) {
  std::vector<LogEntry> logs = ordered_logs(paths, now, names);
  std::optional<std::vector<std::vector<YearMark>>> years;
  // The copies of the logs that cannot be read in place, for the order and
  // the period; a history's cut keeps its own.
  ScratchFile scratch;
  try {
    years = order_logs(logs, names, recorded, scratch);
  } catch (...) {
    for (LogEntry& log : logs) close_entry(log);
    throw;
  }
  SourceLogs source;
  if (recorded != nullptr) {
    source = unrecorded_logs(logs, *recorded, names, with_years);
  } else if ((period.whole() && !with_years) || logs.empty()) {
    source.logs = std::move(logs);
  } else if (period.whole() && years) {
    // The years the order was found by: the logs are read once more only.
    source.logs = std::move(logs);
    source.years = std::move(*years);
  } else {
    std::optional<SourceLogs> guessed;
    if (period.whole() && guess_years) {
      try {
        guessed = guessed_logs(logs, names, *guess_years);
      } catch (...) {
        for (LogEntry& log : logs) close_entry(log);
        throw;
      }
    }
    source = guessed ? std::move(*guessed)
                     : stretch_logs(logs, period, names, with_years, scratch);
  }
  if (recorded == nullptr) source.scratch_fd = scratch.release();
  return LogSource(std::make_unique<LogSource::Impl>(
      std::move(source.logs), names, source.scratch_fd,
      std::move(source.years), std::move(source.guesses)));
}

}  // namespace vorlen

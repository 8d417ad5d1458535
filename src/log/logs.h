#ifndef VORLEN_LOG_LOGS_H_
#define VORLEN_LOG_LOGS_H_

// Opening the logs, the one place that touches log files: the logs are
// ordered oldest first, each is opened and sniffed once and named in
// messages, and for a period the stretch it covers is cut out. What comes
// out is one source of bytes, the text of the logs one after the other;
// the reader above never asks what stands behind it.

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "log/recorded.h"
#include "time/time.h"

namespace vorlen {

// Whether the messages about a log name it. The 1996 command line takes
// one log, and its messages name none.
enum class PathInMessages { kNo, kYes };

// The period a report covers: from `since` (inclusive) to `until`
// (exclusive), either open. Without both, the logs are read whole.
struct Period {
  std::optional<Moment> since;
  std::optional<Moment> until;
  bool whole() const { return !since && !until; }
};

// What is known of a log before its text is read.
struct LogFacts {
  std::string path;  // as given; "-" is standard input
  std::string name;  // in messages: the path, or "standard input"
  // Standard input, or another file that is not a regular file (a pipe, a
  // device): read once, forward, after the regular files, and anchored at
  // the time of the run.
  bool stream = false;
  // The time the log's last stamp is dated from: its modification time.
  Moment anchor = 0;
  // Bytes stored, for a regular file: a read that ends sooner is a failure
  // (the log shrank while it was read).
  std::uint64_t size = 0;
  // Compressed with gzip, its text inflated as it is read; known once the
  // log has been opened.
  bool gzip = false;
};

struct LogEntry;

// The text of the logs, one log after the other. One thread reads at a
// time.
class LogSource {
 public:
  LogSource(LogSource&&) noexcept;
  LogSource& operator=(LogSource&&) noexcept;
  ~LogSource();

  // Opens the next log; false when every log has been read, or when it
  // cannot be opened or is of a kind that is refused (failed() tells).
  bool next_log();

  // Reads up to `size` bytes of the current log's text into `buffer`: the
  // number read, 0 at its end, or -1 after a failure (failed() tells).
  std::ptrdiff_t read(char* buffer, std::size_t size);

  bool failed() const;
  // The whole message of the failure, line end included.
  const std::string& failure() const;

  // The logs in the order they are read, with what opening them told.
  const std::vector<LogFacts>& logs() const;
  // The index in logs() of the log being read; logs().size() before the
  // first and after the last.
  std::size_t current() const;

  // The offset, in the text of the log being read, of the next byte read
  // gives.
  std::uint64_t offset() const;
  // How many bytes of the log being read have been read as stored (of a
  // gzip log, its compressed bytes), for a progress line.
  std::uint64_t stored_offset() const;
  // The YearMarks of the i-th log read (empty unless open_logs was asked
  // for them).
  const std::vector<YearMark>& years(std::size_t log) const;
  // The guess of the years of the i-th log, which the reading confirms
  // (PieceClock); nullopt for a log with its marks found.
  std::optional<YearGuess> year_guess(std::size_t log) const;

 private:
  friend LogSource open_logs(const std::vector<std::string>& paths,
                             const Period& period, Moment now,
                             PathInMessages names, bool with_years,
                             RecordedRuns* recorded,
                             std::optional<std::int64_t> guess_years);
  class Impl;
  explicit LogSource(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The logs at `paths` ("-" is standard input), oldest first: regular files
// in the order of their modification times, then standard input and the
// other streams, equal times in the order given. For a period that is not
// whole, the source gives the period's stretch alone, and standard error
// gets "vorlen: no line of the logs lies in the period" when the stretch
// holds no stamped line while the logs hold some. `now` is the time of the
// run, the anchor of streams. Ends the run when a log cannot be opened, is
// compressed by another program than gzip, or cannot be read as far as the
// period needs; a failure met while the source is read is told by it.
//
// With `with_years`, each log read is also read backward from its end
// first (as for a period, copying what cannot be read backward) for the
// YearMarks that give every stamp its year (years()), as a reader with a
// change listener needs them.
//
// With `recorded` (a history; the period then is whole), each log gives
// only the part of its text that `recorded` has not recorded, and
// `recorded` is advanced past it (in the history's transaction) before the
// next log is looked at: of a plain file, up to the end of its last
// complete line (a line still being written waits); of standard input, a
// pipe and a gzip log, up to its end. A gzip log recorded to its end is
// known by its size and trailer and not inflated. The years of a part are
// those of its whole file, found from the part's end backward.
//
// With `guess_years` too, and the period whole, a lone regular file is not
// read backward, nor a gzip file copied: year_guess() gives a guess of its
// first stamp's year, with `*guess_years` years added, for the reading to
// confirm. A plain file has it guessed from stamps sampled from its end
// (guess_first_year); a gzip file has its first
// stamp dated by the rule of a file's last stamp, as if it held less than
// a year. A reading that finds the guess wrong is made again, from a
// source opened with the years it asks for, or without `guess_years`.
LogSource open_logs(const std::vector<std::string>& paths,
                    const Period& period, Moment now,
                    PathInMessages names, bool with_years = false,
                    RecordedRuns* recorded = nullptr,
                    std::optional<std::int64_t> guess_years = std::nullopt);

}  // namespace vorlen

#endif  // VORLEN_LOG_LOGS_H_

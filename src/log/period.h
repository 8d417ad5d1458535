#ifndef VORLEN_LOG_PERIOD_H_
#define VORLEN_LOG_PERIOD_H_

// Inside the opening of logs (log/logs.h): the stretch of the log that
// lies in a period (the times `--since` and `--until` name), found by
// reading the log files backward from their end and giving their year-less
// stamps years on the way (time/time.h). For open_logs, its tests, the
// fuzzer and the period's benchmark.

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "time/time.h"

namespace vorlen {

// A log file for the period search: bytes of a seekable file, read with
// pread (so the file position is left alone), and the time its last stamp
// is anchored at (its modification time; the time of the run for a log
// that came from standard input).
struct PeriodFile {
  int fd;
  std::uint64_t size;
  Moment anchor;
  std::string name;        // for the message of a failed read
  std::uint64_t base = 0;  // where its bytes begin in the file of `fd`
};

// The files of a search, asked for from the last to the first, each once,
// and only as far back as the search goes: the files before the stretch
// are never asked for.
class PeriodFiles {
 public:
  virtual std::size_t count() const = 0;
  virtual PeriodFile file(std::size_t index) = 0;

 protected:
  ~PeriodFiles() = default;
};

// A position in the concatenation of the files: a file and the byte offset
// of a piece start in it. A position at the end of a file that has files
// after it is always given as offset 0 of the next file, so two edges are
// the same position exactly when they are equal.
struct StretchEdge {
  std::size_t file;
  std::uint64_t offset;
  bool operator==(const StretchEdge&) const = default;
};

// The bytes [begin, end) of the concatenation; each file in it is still cut
// into pieces on its own, and both edges are piece starts, so the stretch
// holds exactly the pieces it holds in a read of the whole log.
struct Stretch {
  StretchEdge begin;
  StretchEdge end;
  bool stamped = false;      // a stamped piece lies in the stretch
  bool log_stamped = false;  // the files hold a stamped piece
  bool empty() const { return begin == end; }
};

// The stretch of the period from `since` (inclusive) to `until`
// (exclusive); either may be absent. It begins at the first stamped piece
// after the last stamped piece whose time is before `since` (at the log's
// start when there is none) and ends just before the first stamped piece,
// at or after its beginning, whose time is at or after `until` (at the
// log's end when there is none). Years are given to the stamps of each
// file from its end backward (stamp_year below).
//
// Each file is read backward from its end, only as far as the beginning of
// the stretch, through one fixed buffer of `buffer_size` bytes (at least
// 1024; tests make lines longer than the buffer cheaply). A failed read
// ends the run with "unable to read file: <name>: <reason>".
//
// With `years`, the files read are given their YearMarks too, one vector a
// file (empty for a file not read): the first stamped piece of the file
// within the stretch, then every stamped piece whose year is not the
// following_year of the stamped piece before it. A reader that goes
// forward through the stretch so has the year of every stamp exactly, from
// a few marks.
//
// Without a period, where the process may run on two processors or more,
// a file of `parts_from` bytes or more is read for its YearMarks in parts
// at once, one a processor (eight at most): the last part from the end,
// each part before from a guess of where the part after it leaves it, read
// again when the guess was wrong. The marks are those of one reading from
// the end, and a failed read of any part reads the file again the ordinary
// way.
constexpr std::size_t kPeriodBuffer = 256 * 1024;
constexpr std::uint64_t kYearsInParts = 16 << 20;
Stretch find_stretch(PeriodFiles& files, std::optional<Moment> since,
                     std::optional<Moment> until,
                     std::size_t buffer_size = kPeriodBuffer,
                     std::vector<std::vector<YearMark>>* years = nullptr,
                     std::uint64_t parts_from = kYearsInParts);
// The same for files all at hand.
Stretch find_stretch(const std::vector<PeriodFile>& files,
                     std::optional<Moment> since, std::optional<Moment> until,
                     std::size_t buffer_size = kPeriodBuffer,
                     std::vector<std::vector<YearMark>>* years = nullptr,
                     std::uint64_t parts_from = kYearsInParts);

// Bytes looked at, near a place of a file, for a line start or a stamp.
constexpr std::size_t kLineProbe = 4096;
// The parts a file is read in at once, each on a thread of its own: one a
// processor the process may run on, eight at most.
unsigned parts_at_once();
// The edges of `file` cut in up to `parts` parts of about its size over
// `parts` each, to be read at once: 0, the first line start within
// kLineProbe bytes after each place of a cut (none where there is none or
// a read fails, with nothing told), and the file's size.
std::vector<std::uint64_t> part_edges(const PeriodFile& file, unsigned parts);
// From the line start `at` of `text`, the first line start whose first
// kStampEnd bytes hold a stamp (no line end or NUL among them), in `at`;
// false when there is none.
bool stamped_line_in(std::string_view text, std::size_t& at);

// A guess of the year of the first stamped piece of `file`, found within
// its first 4096 bytes, made without reading the whole file: from stamps
// sampled every 1/1024 of it (every 256 KiB at least) from its end back
// to it, as a search in parts guesses where each part leaves off. Right
// unless the stamps between two samples span half a year or more; a
// reader that takes it confirms it as it goes (PieceClock). nullopt when
// no stamp lies there or a read fails.
std::optional<YearMark> guess_first_year(const PeriodFile& file);

}  // namespace vorlen

#endif  // VORLEN_LOG_PERIOD_H_

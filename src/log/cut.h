#ifndef VORLEN_LOG_CUT_H_
#define VORLEN_LOG_CUT_H_

// Inside the opening of logs (log/logs.h): the lines of one text that a
// history has not recorded, found by the text's own content (its runs and
// the digests of their lines, log/recorded.h), never by a file's name,
// time or first bytes. For open_logs and its tests.

#include <cstdint>
#include <string>
#include <vector>

#include "log/recorded.h"

namespace vorlen {

// A text read by position: `size` bytes from `base` of the file of `fd`;
// `name` for the message of a failed read.
struct TextSpan {
  int fd = -1;
  std::uint64_t base = 0;
  std::uint64_t size = 0;
  std::string name;
};

// Bytes [begin, end) of a text, relative to its start: whole lines.
struct LineRange {
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
};

// Whether a text's last line, with no line end, is one: the end of a
// stream or of a gzip file is the end of its text, but the last line of a
// plain log may still be being written.
enum class LastLine { kWaits, kCounts };

// The lines of `text` that `runs` has not recorded, in order, adjacent
// ranges joined; `runs` keeps them as recorded (in the history's
// transaction), so that the same lines met again, in this text or in
// another, are not new. Ends the run when the text cannot be read.
//
// How a run's lines are known:
// - A run that begins in the text (its first line is there) is found by
//   the digest of that line; its first `lines` lines are recorded when the
//   line at that place has the digest of its last recorded line. Where it
//   has not (a line was removed or changed in the recorded part), the
//   recorded part ends at the nearest line with that digest, or, with none,
//   after `lines` lines. A run shorter than its recorded lines (an earlier
//   copy of the log) is recorded whole.
// - The lines before a text's first run start (a log trimmed from the
//   front, or the second part of a rotation inside a run) are found by the
//   digest of their first line, or else by the first of their lines that
//   has the digest of a run's last recorded line, with the lines before it
//   agreeing with that run's tail: the lines up to it are recorded, and
//   the run goes on with the lines after it. With neither, they are new.
// - Where new lines begin, a run that begins with the first of them (the
//   text is two logs one after the other) takes them over.
std::vector<LineRange> unrecorded_lines(const TextSpan& text,
                                        RecordedRuns& runs, LastLine last);

// The digests of the lines of `text` that begin a tosser's run, in order:
// two texts that share one hold the same run.
std::vector<std::uint64_t> run_starts(const TextSpan& text);

}  // namespace vorlen

#endif  // VORLEN_LOG_CUT_H_

#ifndef VORLEN_PROBLEMS_PROBLEMS_H_
#define VORLEN_PROBLEMS_PROBLEMS_H_

// The log's problem lines (the tosser's errors and warnings, marked '!'),
// grouped into kinds by tool and masked message, and the insecure packets
// among them counted by the node they came from. Memory is fixed: the
// tables (about half a MiB) are made once, with the first problem line,
// whatever the size of the log.
//
// A kind's message is masked (mask_message): no password is ever shown,
// whatever the form of its line, while the tosser's known problem lines
// keep the area, node, file and errorlevel a sysop needs; the rows of one
// masked text make one kind.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "changes/changes.h"

namespace vorlen {

// Kinds kept apart; the lines of further kinds are counted together.
constexpr int kProblemKinds = 1000;
// Nodes of insecure packets kept apart; further nodes are counted together.
constexpr int kInsecureNodes = 300;

// The message of a problem line as its kind shows it, and as the history
// stores it. Three rules, the first that applies:
//
// 1. Passwords. A message that holds one of the words "pwd", "password",
//    "passwd", "got" or "expected" (a run of ASCII letters, in any case)
//    is kept up to the end of the first such word, masked by rule 3, and
//    everything after that word becomes " *". The one exception is the
//    tosser's own form, the whole message being
//    "Bad pwd in packet: got=`...', expected=`...'": it shows
//    "Bad pwd in packet: got=`*', expected=`*'" whatever the quotes hold
//    (nothing, blanks, quotes, apostrophes).
// 2. The tosser's known forms (tool "SQSH"), each matched as a whole
//    message: the area tag, node address, file name, errorlevel and error
//    code they name stay as written, so a sysop sees which area or node;
//    a message number, an offset or a memory size becomes "#", so that
//    the lines of one area or file still make one kind; the command quoted
//    from the route file becomes "*".
// 3. Any other message: every text between a backquote and the next "'"
//    becomes "`*'" (file names and passwords are quoted so), then every
//    longest run of ASCII letters and digits that holds a digit becomes
//    "#" (packet names, node numbers, counts). A backquote with no "'"
//    after it quotes nothing.
//
// Last, every control byte of the result is shown as '?' (base/shown.h),
// so what is grouped is what every writer shows. Only the first
// kMessageLongest characters of `message` count; the result is at most
// kMaskedLongest characters. `tool` is the line's tool without its
// trailing blanks.
constexpr std::size_t kMessageLongest = 254;
constexpr std::size_t kMaskedLongest = kMessageLongest / 2 * 3 + 3;
std::size_t mask_message(std::string_view tool, std::string_view message,
                         char* out);
// The same as a string.
std::string masked_message(std::string_view tool, std::string_view message);

// One row of the problems table, in rank order. The texts point into the
// ProblemLines they came from.
struct ProblemRow {
  std::int64_t count = 0;
  std::string_view first;  // stamp text of the kind's first line
  std::string_view last;   // and of its last
  std::string_view tool;
  std::string_view message;  // masked
};

// One row of the insecure packets table.
struct InsecureRow {
  std::string_view node;
  std::int64_t packets = 0;
};

// A listener of the change stream that keeps its problem lines.
class ProblemLines final : public ChangeListener {
 public:
  ProblemLines();
  ~ProblemLines() override;
  ProblemLines(const ProblemLines&) = delete;
  ProblemLines& operator=(const ProblemLines&) = delete;

  // Counts one problem line: the text of its piece (at least 18
  // characters, without the line end), with its time stamp at columns 2
  // to 16, its tool at columns 18 to 21 and its message from column 23,
  // as far as the text reaches.
  void add(std::string_view line);
  void problem(std::string_view line) override { add(line); }
  // The counts of the stream are none of its concern.
  bool needs_counts() const override { return false; }

  // Counts `count` lines of one kind at once, as a history replays them:
  // its tool and masked message, the stamps of its first and last line.
  void add_kind(std::string_view tool, std::string_view masked,
                std::int64_t count, std::string_view first,
                std::string_view last);
  // Counts `packets` insecure packets from `node`.
  void add_insecure(std::string_view node, std::int64_t packets);

  // The kinds ranked by count, equal counts in the order of their first
  // line; the lines of kinds past the limit make a last row
  // "(other problems)" with an empty tool.
  std::vector<ProblemRow> rows() const;
  std::int64_t lines() const { return lines_; }

  // The nodes of the tosser's "Insecure packet from " lines, ranked the
  // same way, with a last row "(other nodes)" past the limit.
  std::vector<InsecureRow> insecure_rows() const;
  // Nodes kept apart (the rows without "(other nodes)").
  int insecure_nodes() const { return node_count_; }
  std::int64_t insecure_packets() const { return insecure_packets_; }

 private:
  struct Tables;

  std::unique_ptr<Tables> tables_;  // null until the first line
  std::int64_t lines_ = 0;
  int kind_count_ = 0;
  int node_count_ = 0;
  std::int64_t insecure_packets_ = 0;
};

}  // namespace vorlen

#endif  // VORLEN_PROBLEMS_PROBLEMS_H_

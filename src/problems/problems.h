#ifndef VORLEN_PROBLEMS_PROBLEMS_H_
#define VORLEN_PROBLEMS_PROBLEMS_H_

// The log's problem lines (the tosser's errors and warnings, marked '!'),
// grouped into kinds by tool and masked message, and the insecure packets
// among them counted by the node they came from. Memory is fixed: the
// tables (about half a MiB) are made once, with the first problem line,
// whatever the size of the log.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "changes/changes.h"

namespace vorlen {

// Kinds kept apart; the lines of further kinds are counted together.
constexpr int kProblemKinds = 1000;
// Nodes of insecure packets kept apart; further nodes are counted together.
constexpr int kInsecureNodes = 300;

// The message of a problem line as its kind shows it: every text between a
// backquote and the next "'" becomes "`*'" (file names and passwords are
// quoted so), then every longest run of ASCII letters and digits that
// holds a digit becomes "#" (packet names, node numbers, counts). A
// backquote with no "'" after it quotes nothing. The result is at most
// kMaskedLongest characters for a message of at most kMessageLongest.
constexpr std::size_t kMessageLongest = 254;
constexpr std::size_t kMaskedLongest = kMessageLongest / 2 * 3 + 1;
std::size_t mask_message(std::string_view message, char* out);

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

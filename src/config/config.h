#ifndef VORLEN_CONFIG_CONFIG_H_
#define VORLEN_CONFIG_CONFIG_H_

// The tosser's configuration, read once a run: the echo areas it declares,
// which the driver enters in the area table, and the system's first
// Address, which a posted report is sent from. Reading enters nothing and
// ends nothing: a file that could not be opened or read is told in the
// result, and each user decides what that means where it needs the file.

#include <optional>
#include <string>
#include <vector>

namespace vorlen {

struct TosserConfig {
  std::string path;
  // The errno value of the open that failed; 0 when the file was opened.
  int open_error = 0;
  // The errno value of the read that failed; 0 when the file was read to
  // its end. What was read before the failure counts.
  int read_error = 0;
  // The tags of the echo-area lines, upper-cased, in the order of the
  // file; a tag declared twice stands twice.
  std::vector<std::string> areas;
  // The word after the keyword of the first Address line that has one.
  std::optional<std::string> address;
};

// Reads the configuration at `path` in one pass.
//
// Echo areas: the file is examined in pieces, as the log is (log/pieces.h:
// at most 254 characters, a longer line in several pieces each taken as a
// line, CR LF as one line end). A piece declares an area when its first
// word, after blanks and tabs, is "EchoArea" in any case followed by a
// blank or a tab; the tag runs from the next character that is not a
// blank or a tab to the next blank, tab or line end. A piece whose first
// character after blanks and tabs is ';' is a comment.
//
// Address: lines are taken whole, whatever their length, their CRs before
// the line end left out. The first word, after blanks and tabs, is
// "Address" in any case followed by a blank or a tab; its value runs from
// the next character that is not a blank or a tab to the next blank, tab
// or the line's end. A line with no value there is passed over.
TosserConfig read_config(const std::string& path);

}  // namespace vorlen

#endif  // VORLEN_CONFIG_CONFIG_H_

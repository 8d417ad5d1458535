/*
 * Checks the values of the posting options and runs a report whose text goes to an echo area.
 * take_post_option judges one value at a time and hands back a message instead of ending the run.
 * post_run works on its own copy of the options and reads the configuration only when no address
 * was given; there a problem is fatal. With the address settled, post_report gets a callback that
 * runs the stages with the report going to the descriptor it is passed.
 */
#include "driver/post_run.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include <unistd.h>

#include "driver/driver.h"
#include "driver/options.h"
#include "post/post.h"
#include "base/fatal.h"

namespace vorlen {

namespace {

bool blank(char c) { return c == ' ' || c == '\t'; }

// The first word of `line` after the keyword "Address", or the empty text.
std::string_view address_word(std::string_view line) {
  std::size_t at = 0;
  while (at < line.size() && blank(line[at])) ++at;
  constexpr std::string_view kKeyword = "address";
  // At least one character must follow the keyword, so that reading line[at] after the match stays
  // in bounds. A line that is just "Address" ends here with the empty text.
  if (line.size() - at <= kKeyword.size()) return {};
  for (std::size_t i = 0; i < kKeyword.size(); ++i) {
    char c = line[at + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kKeyword[i]) return {};
  }
  at += kKeyword.size();
  // In "Addresses 2:1/1" the seven letters match but an 'e' follows, so the line is not taken.
  if (!blank(line[at])) return {};
  while (at < line.size() && blank(line[at])) ++at;
  std::size_t end = at;
  while (end < line.size() && !blank(line[end])) ++end;
  return line.substr(at, end - at);
}

// A whole number from `low` to `high`.
bool parse_size(std::string_view text, std::size_t low, std::size_t high,
                std::size_t& size) {
  // Nine digits give at most 999999999, so the sum below cannot overflow even a 32-bit size_t.
  // Leading zeros count as well: "0000004000" is refused for its ten characters.
  if (text.empty() || text.size() > 9) return false;
  std::size_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::size_t>(c - '0');
  }
  if (value < low || value > high) return false;
  size = value;
  return true;
}

// A name or subject of 1 to `limit` bytes, without control characters.
bool header_text_fits(std::string_view text, std::size_t limit) {
  return !text.empty() && text.size() <= limit && header_text_ok(text);
}

}  // namespace

std::string take_post_option(std::string_view name, const char* value,
                             PostOptions& post) {
  const std::string_view text = value;
  const std::string quoted = std::string(", not '") + value + "'";
  if (name == "post") {
    post.area = echo_tag(text);
    if (post.area.empty()) {
      return "--post needs an echo tag of 1 to 60 characters, no blanks" +
             quoted;
    }
  } else if (name == "inbound") {
    if (text.empty()) return "--inbound needs a directory";
    post.inbound = text;
  } else if (name == "address") {
    post.address = parse_address(text);
    if (!post.address) {
      return "--address needs an address such as 2:335/1 or 2:335/1.5" +
             quoted;
    }
  } else if (name == "from" || name == "to") {
    if (!header_text_fits(text, kMaxNameLength)) {
      return "--" + std::string(name) + " needs a name of 1 to 35 characters" +
             quoted;
    }
    (name == "from" ? post.from : post.to) = text;
  } else if (name == "subject") {
    if (!header_text_fits(text, kMaxSubjectLength)) {
      return "--subject needs a text of 1 to 71 characters" + quoted;
    }
    post.subject = text;
  } else if (name == "origin") {
    if (!header_text_ok(text)) {
      return "--origin needs a text without control characters" + quoted;
    }
    post.origin = text;
  } else if (!parse_size(text, kMinPartSize, kMaxPartSize, post.part_size)) {
    // Any name not matched above is taken as "post-size", so the caller must pass only the
    // documented names. On failure part_size keeps its earlier value.
    return "--post-size needs a number of bytes from 4000 to 60000" + quoted;
  }
  return {};
}

std::optional<std::string> config_address(const char* path) {
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) {
    fatal(std::string("vorlen: --post needs --address: ") +
          with_errno(std::string("cannot open ") + path, errno));
  }
  std::optional<std::string> found;
  char* line = nullptr;
  std::size_t room = 0;
  ssize_t length;
  while (!found && (length = ::getline(&line, &room, file)) > 0) {
    std::string_view text(line, static_cast<std::size_t>(length));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
      text.remove_suffix(1);
    }
    // The word points into the buffer that the next getline may move or overwrite, so `found`
    // takes a copy. Blanks alone after the keyword give an empty word, and the search goes on.
    const std::string_view word = address_word(text);
    if (!word.empty()) found = std::string(word);
  }
  std::free(line);
  std::fclose(file);
  return found;
}

void post_run(const Options& options) {
  PostOptions post = *options.post;
  if (!post.address) {
    const char* config = options.config.c_str();
    const std::optional<std::string> word = config_address(config);
    if (!word) {
      fatal(std::string("vorlen: --post needs --address or an Address line "
                        "in ") + config + "\n");
    }
    // Only the first Address line with a value counts: if it does not parse, the run ends and
    // later lines are not tried.
    post.address = parse_address(*word);
    if (!post.address) {
      fatal(std::string("vorlen: bad address '") + *word + "' in " + config +
            "\n");
    }
  }
  post_report(post, [&](int fd) { run_stages(options, fd); });
}

}  // namespace vorlen

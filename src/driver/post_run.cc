#include "driver/post_run.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include <unistd.h>

#include "driver/driver.h"
#include "driver/options.h"
#include "post/post.h"
#include "store/fatal.h"

namespace vorlen {

namespace {

bool blank(char c) { return c == ' ' || c == '\t'; }

// The first word of `line` after the keyword "Address", or the empty text.
std::string_view address_word(std::string_view line) {
  std::size_t at = 0;
  while (at < line.size() && blank(line[at])) ++at;
  constexpr std::string_view kKeyword = "address";
  if (line.size() - at <= kKeyword.size()) return {};
  for (std::size_t i = 0; i < kKeyword.size(); ++i) {
    char c = line[at + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kKeyword[i]) return {};
  }
  at += kKeyword.size();
  if (!blank(line[at])) return {};
  while (at < line.size() && blank(line[at])) ++at;
  std::size_t end = at;
  while (end < line.size() && !blank(line[end])) ++end;
  return line.substr(at, end - at);
}

}  // namespace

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
    post.address = parse_address(*word);
    if (!post.address) {
      fatal(std::string("vorlen: bad address '") + *word + "' in " + config +
            "\n");
    }
  }
  post_report(post, [&](int fd) { run_stages(options, fd); });
}

}  // namespace vorlen

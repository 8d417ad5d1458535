#include "config/config.h"

#include <cerrno>
#include <memory>
#include <string_view>

#include <fcntl.h>
#include <unistd.h>

#include "log/line.h"
#include "log/pieces.h"

namespace vorlen {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

constexpr std::string_view kAreaKeyword = "ECHOAREA";
constexpr std::string_view kAddressKeyword = "address";

// The tag that a piece declares, or the empty text. `text` is the piece
// without its line end; `upper` receives its upper-cased copy.
// The keyword counts only as the first word of a line, followed by a blank
// or a tab: found anywhere, a path holding "echoareas" or a remark holding
// the word would declare areas that do not exist.
std::string_view declared_tag(std::string_view text, char* upper) {
  std::size_t at = 0;
  while (at < text.size() && is_blank(text[at])) ++at;
  if (at + kAreaKeyword.size() >= text.size() || text[at] == ';') return {};
  if (!is_blank(text[at + kAreaKeyword.size()])) return {};
  for (std::size_t i = at; i < text.size(); ++i) {
    upper[i] = line::upper(text[i]);
  }
  const std::string_view line(upper, text.size());
  if (line.substr(at, kAreaKeyword.size()) != kAreaKeyword) return {};
  std::size_t begin = at + kAreaKeyword.size();
  while (begin < line.size() && is_blank(line[begin])) ++begin;
  std::size_t end = begin;
  while (end < line.size() && !is_blank(line[end])) ++end;
  return line.substr(begin, end - begin);
}

// Finds the first Address line's value in the file's bytes as they come,
// one byte at a time, so a line is never held whole: only the value is
// kept, and only once the line has shown to be an Address line.
class AddressScan {
 public:
  // The next bytes of the file, as they stand in it.
  void feed(std::string_view bytes);
  // The end of the file, which ends its last line.
  void finish() { end_line(); }
  bool found() const { return state_ == State::kFound; }
  const std::string& value() const { return value_; }

 private:
  enum class State {
    kIndent,   // blanks and tabs at the start of a line
    kKeyword,  // `matched_` letters of the keyword met
    kGap,      // blanks and tabs after the keyword
    kValue,    // the value, in value_
    kSkip,     // a line that is not an Address line, up to its end
    kFound,    // the first value found: nothing more to do
  };
  void end_line();

  State state_ = State::kIndent;
  std::size_t matched_ = 0;
  std::string value_;
};

void AddressScan::feed(std::string_view bytes) {
  for (const char c : bytes) {
    if (state_ == State::kFound) return;
    if (c == '\n') {
      end_line();
      continue;
    }
    switch (state_) {
      case State::kIndent:
        if (is_blank(c)) break;
        state_ = State::kKeyword;
        matched_ = 0;
        [[fallthrough]];
      case State::kKeyword: {
        if (matched_ == kAddressKeyword.size()) {
          state_ = is_blank(c) ? State::kGap : State::kSkip;
          break;
        }
        const char lower =
            c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        if (lower == kAddressKeyword[matched_]) {
          ++matched_;
        } else {
          state_ = State::kSkip;
        }
        break;
      }
      case State::kGap:
        if (is_blank(c)) break;
        state_ = State::kValue;
        [[fallthrough]];
      case State::kValue:
        if (is_blank(c)) {
          state_ = State::kFound;
        } else {
          value_ += c;
        }
        break;
      case State::kSkip:
      case State::kFound:
        break;
    }
  }
}

void AddressScan::end_line() {
  if (state_ == State::kFound) return;
  if (state_ == State::kValue) {
    // CRs just before the line end belong to it ("Address 2:335/1\r\n").
    while (!value_.empty() && value_.back() == '\r') value_.pop_back();
    if (!value_.empty()) {
      state_ = State::kFound;
      return;
    }
  }
  state_ = State::kIndent;
  value_.clear();
}

}  // namespace

TosserConfig read_config(const std::string& path) {
  TosserConfig config;
  config.path = path;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    config.open_error = errno;
    return config;
  }
  // Ample for the pieces, which PieceReader cuts on at most kMaxPiece + 1
  // bytes.
  constexpr std::size_t kBufferSize = 64 * 1024;
  const auto buffer = std::make_unique<char[]>(kBufferSize);
  PieceReader reader(fd, buffer.get(), kBufferSize);
  AddressScan address;
  PieceText piece;
  char upper[kMaxPiece];
  while (reader.next(piece)) {
    address.feed(reader.bytes());
    const std::string_view tag = declared_tag(piece.text, upper);
    if (!tag.empty()) config.areas.emplace_back(tag);
  }
  address.finish();
  ::close(fd);
  config.read_error = reader.error();
  if (address.found()) config.address = address.value();
  return config;
}

}  // namespace vorlen

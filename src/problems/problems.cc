#include "problems/problems.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "base/shown.h"
#include "log/columns.h"

namespace vorlen {

namespace {

constexpr std::size_t kStampWidth = columns::kStampLength;
constexpr std::size_t kToolColumn = columns::kTool;
constexpr std::size_t kToolWidth = columns::kToolLength;
constexpr std::size_t kMessageColumn = columns::kMessage;
constexpr std::string_view kInsecure = "Insecure packet from ";
// A node is what follows kInsecure in a piece, so never more than this.
constexpr std::size_t kNodeLongest = kMessageLongest - kInsecure.size();

// Index sizes: powers of two, at least twice the entries they find.
constexpr std::size_t kKindIndex = 2048;
constexpr std::size_t kNodeIndex = 1024;

void add_lines(std::int64_t& counter, std::int64_t lines) {
  if (__builtin_add_overflow(counter, lines, &counter)) counter = INT64_MAX;
}

bool letter_or_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
         (c >= 'A' && c <= 'Z');
}

std::uint32_t hash_of(std::string_view a, std::string_view b) {
  std::uint32_t h = 2166136261u;
  for (const char c : a) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
  h = (h ^ 0xFFu) * 16777619u;  // keeps "ab" + "c" apart from "a" + "bc"
  for (const char c : b) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
  return h;
}

// The slots of `entries` ranked by count, highest first; equal counts keep
// slot order, the order of their first lines.
template <class Entry>
std::vector<int> ranked(const Entry* entries, int used) {
  std::vector<int> order(static_cast<std::size_t>(used));
  for (int i = 0; i < used; ++i) order[static_cast<std::size_t>(i)] = i;
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    return entries[a].count > entries[b].count;
  });
  return order;
}

}  // namespace

namespace {

// Rule 3: quotes and words with a digit masked.
std::size_t mask_plain(std::string_view message, char* out) {
  // One pass: a quote and a word never overlap, as neither a backquote nor
  // "'" is a letter or a digit.
  const char* p = message.data();
  const char* const end = p + message.size();
  // Once a backquote finds no "'" after it, no later one will.
  bool quotes_closed = true;
  std::size_t size = 0;
  while (p < end) {
    const char c = *p;
    if (c == '`' && quotes_closed) {
      const void* close = std::memchr(p + 1, '\'', end - (p + 1));
      if (close != nullptr) {
        std::memcpy(out + size, "`*'", 3);
        size += 3;
        p = static_cast<const char*>(close) + 1;
        continue;
      }
      quotes_closed = false;
    }
    if (!letter_or_digit(c)) {
      out[size++] = c;
      ++p;
      continue;
    }
    const char* word = p;
    bool digit = false;
    for (; p < end && letter_or_digit(*p); ++p) {
      if (*p <= '9') digit = true;  // digits sort below the letters
    }
    if (digit) {
      out[size++] = '#';
    } else {
      std::memcpy(out + size, word, static_cast<std::size_t>(p - word));
      size += static_cast<std::size_t>(p - word);
    }
  }
  return size;
}

bool letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool same_letters(std::string_view word, std::string_view lower) {
  if (word.size() != lower.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if ((word[i] | 0x20) != lower[i]) return false;
  }
  return true;
}

// The end of the first word that speaks of a password, or npos.
std::size_t password_word_end(std::string_view message) {
  std::size_t i = 0;
  while (i < message.size()) {
    if (!letter(message[i])) {
      ++i;
      continue;
    }
    const std::size_t begin = i;
    while (i < message.size() && letter(message[i])) ++i;
    const std::string_view word = message.substr(begin, i - begin);
    for (const std::string_view w :
         {"pwd", "password", "passwd", "got", "expected"}) {
      if (same_letters(word, w)) return i;
    }
  }
  return std::string_view::npos;
}

// The tosser's password line: both quotes' texts may hold anything, so
// only its two ends and the middle's "', expected=`" are fixed.
constexpr std::string_view kPasswordHead = "Bad pwd in packet: got=`";
constexpr std::string_view kPasswordMiddle = "', expected=`";
constexpr std::string_view kPasswordMasked =
    "Bad pwd in packet: got=`*', expected=`*'";

bool tosser_password_form(std::string_view message) {
  if (!message.starts_with(kPasswordHead) || !message.ends_with('\'')) {
    return false;
  }
  const std::string_view quoted = message.substr(
      kPasswordHead.size(), message.size() - kPasswordHead.size() - 1);
  return quoted.find(kPasswordMiddle) != std::string_view::npos;
}

// The tosser's other problem forms. In a form, "%n" is a name (area tag or
// file name, any text, shown), "%e" a number shown (errorlevel, error
// code, line), "%c" a number masked as "#" (message number, memory), "%x"
// a hex number masked as "#" (offset), "%a" a node address
// "zone:net/node.point" (shown) and "%q" a quoted text masked as "*".
// Everything else is text the message must hold as it stands.
constexpr std::string_view kTosserForms[] = {
    "Invalid packet: %n",
    "Grunged: %n, offset=%x hex",
    "Insecure packet from %a",
    "Bad packet:  renamed to %n",
    "Packet contains long msg:  renamed to %n",
    "Bad archive:  renamed to %n",
    "Archiver returned errorlevel %e",
    "Error creating message in area %n! (%e)",
    "Error writing msg to %n (%e)",
    "Error writing msg to %n; no disk space!",
    "Can't create area %n",
    "No SEEN-BYs in %n:%c",
    "Grunged date in %n:%c",
    "File attach `%n' does not exist!",
    "Ran out of memory.  Aborting abnormally. (mem=%c)",
    "Can't create packet %n (%e), freemem=%c",
    "Can't open %n",
    "Bad cmd in route file (line %e): `%q'",
};

bool digit(char c) { return c >= '0' && c <= '9'; }

bool hex_digit(char c) {
  return digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The length of a decimal number at the start of `text` (an optional '-'
// and at least one digit), or 0.
std::size_t number_length(std::string_view text) {
  std::size_t i = !text.empty() && text[0] == '-' ? 1 : 0;
  const std::size_t digits = i;
  while (i < text.size() && digit(text[i])) ++i;
  return i > digits ? i : 0;
}

std::size_t hex_length(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && hex_digit(text[i])) ++i;
  return i;
}

// The length of "zone:net/node.point" at the start of `text`, or 0.
std::size_t address_length(std::string_view text) {
  std::size_t at = 0;
  for (const char separator : {':', '/', '.', '\0'}) {
    const std::size_t n = number_length(text.substr(at));
    if (n == 0) return 0;
    at += n;
    if (separator == '\0') break;
    if (at >= text.size() || text[at] != separator) return 0;
    ++at;
  }
  return at;
}

// Matches `message` against `form` as a whole, appending what the form
// shows to `out`; a name ends at the last place where the rest matches.
// False (with `out` as it was) when it does not match.
bool match_form(std::string_view form, std::string_view message,
                std::string& out) {
  const std::size_t kept = out.size();
  while (!form.empty()) {
    if (form[0] != '%') {
      if (message.empty() || message[0] != form[0]) break;
      out += form[0];
      form.remove_prefix(1);
      message.remove_prefix(1);
      continue;
    }
    const char field = form[1];
    form.remove_prefix(2);
    if (field == 'n' || field == 'q') {
      const std::string_view shown_as =
          field == 'n' ? std::string_view() : std::string_view("*");
      for (std::size_t n = message.size() + 1; n-- > 0;) {
        const std::size_t before = out.size();
        out += field == 'n' ? message.substr(0, n) : shown_as;
        if (match_form(form, message.substr(n), out)) return true;
        out.resize(before);
      }
      break;
    }
    const std::size_t n = field == 'x'   ? hex_length(message)
                          : field == 'a' ? address_length(message)
                                         : number_length(message);
    if (n == 0) break;
    if (field == 'c' || field == 'x') {
      out += '#';
    } else {
      out += message.substr(0, n);
    }
    message.remove_prefix(n);
  }
  if (form.empty() && message.empty()) return true;
  out.resize(kept);
  return false;
}

}  // namespace

std::size_t mask_message(std::string_view tool, std::string_view message,
                         char* out) {
  message = message.substr(0, kMessageLongest);
  std::size_t size = 0;
  const std::size_t word_end = password_word_end(message);
  if (word_end != std::string_view::npos) {
    if (tool == "SQSH" && tosser_password_form(message)) {
      std::memcpy(out, kPasswordMasked.data(), kPasswordMasked.size());
      size = kPasswordMasked.size();
    } else {
      size = mask_plain(message.substr(0, word_end), out);
      if (word_end < message.size()) {
        std::memcpy(out + size, " *", 2);
        size += 2;
      }
    }
  } else {
    std::string known;
    bool matched = false;
    if (tool == "SQSH") {
      for (const std::string_view form : kTosserForms) {
        matched = match_form(form, message, known);
        if (matched) break;
      }
    }
    if (matched) {
      std::memcpy(out, known.data(), known.size());
      size = known.size();
    } else {
      size = mask_plain(message, out);
    }
  }
  for (std::size_t i = 0; i < size; ++i) {
    if (is_control_byte(static_cast<unsigned char>(out[i]))) out[i] = '?';
  }
  return size;
}

std::string masked_message(std::string_view tool, std::string_view message) {
  char out[kMaskedLongest];
  return std::string(out, mask_message(tool, message, out));
}

struct ProblemLines::Tables {
  struct Kind {
    std::int64_t count;
    char first[kStampWidth];
    char last[kStampWidth];
    std::uint8_t tool_size;
    char tool[kToolWidth];
    std::uint16_t message_size;
    char message[kMaskedLongest];
    std::string_view tool_view() const { return {tool, tool_size}; }
    std::string_view message_view() const { return {message, message_size}; }
  };
  struct Node {
    std::int64_t count;
    std::uint8_t size;
    char text[kNodeLongest];
    std::string_view view() const { return {text, size}; }
  };

  Kind kinds[kProblemKinds];
  // The lines of kinds past the limit: their count and stamps.
  Kind other;
  Node nodes[kInsecureNodes];
  std::int64_t other_nodes = 0;
  // Open addressing: slot + 1 of the entry, 0 for a free place.
  std::int16_t kind_index[kKindIndex];
  std::int16_t node_index[kNodeIndex];
};

ProblemLines::ProblemLines() = default;

ProblemLines::~ProblemLines() = default;

void ProblemLines::add_kind(std::string_view tool, std::string_view masked,
                            std::int64_t count, std::string_view first,
                            std::string_view last) {
  if (tables_ == nullptr) tables_ = std::make_unique<Tables>();
  Tables& t = *tables_;
  add_lines(lines_, count);
  tool = tool.substr(0, kToolWidth);
  masked = masked.substr(0, kMaskedLongest);
  std::size_t place = 0;
  const std::uint32_t hash = hash_of(tool, masked);
  Tables::Kind* kind = nullptr;
  place = hash & (kKindIndex - 1);
  for (;; place = (place + 1) & (kKindIndex - 1)) {
    const int entry = t.kind_index[place];
    if (entry == 0) break;
    Tables::Kind& k = t.kinds[entry - 1];
    if (k.tool_view() == tool && k.message_view() == masked) {
      kind = &k;
      break;
    }
  }
  if (kind == nullptr) {
    if (kind_count_ < kProblemKinds) {
      kind = &t.kinds[kind_count_++];
      t.kind_index[place] = static_cast<std::int16_t>(kind_count_);
      kind->tool_size = static_cast<std::uint8_t>(tool.size());
      std::memcpy(kind->tool, tool.data(), tool.size());
      kind->message_size = static_cast<std::uint16_t>(masked.size());
      std::memcpy(kind->message, masked.data(), masked.size());
    } else {
      kind = &t.other;
    }
  }
  if (kind->count == 0) std::memcpy(kind->first, first.data(), std::min(first.size(), kStampWidth));
  std::memcpy(kind->last, last.data(), std::min(last.size(), kStampWidth));
  add_lines(kind->count, count);
}

void ProblemLines::add_insecure(std::string_view node, std::int64_t packets) {
  if (tables_ == nullptr) tables_ = std::make_unique<Tables>();
  Tables& t = *tables_;
  node = node.substr(0, kNodeLongest);
  std::size_t place = 0;
  add_lines(insecure_packets_, packets);
  const std::uint32_t node_hash = hash_of({}, node);
  place = node_hash & (kNodeIndex - 1);
  for (;; place = (place + 1) & (kNodeIndex - 1)) {
    const int entry = t.node_index[place];
    if (entry == 0) break;
    Tables::Node& n = t.nodes[entry - 1];
    if (n.view() == node) {
      add_lines(n.count, packets);
      return;
    }
  }
  if (node_count_ == kInsecureNodes) {
    add_lines(t.other_nodes, packets);
    return;
  }
  Tables::Node& n = t.nodes[node_count_++];
  t.node_index[place] = static_cast<std::int16_t>(node_count_);
  n.size = static_cast<std::uint8_t>(node.size());
  std::memcpy(n.text, node.data(), node.size());
  n.count = packets;
}

void ProblemLines::add(std::string_view line) {
  // The tables are made with the first line: a log without any costs
  // nothing.
  if (tables_ == nullptr) tables_ = std::make_unique<Tables>();
  const std::string_view stamp =
      line.substr(std::min(kStampColumn, line.size()), kStampWidth);
  std::string_view tool =
      line.substr(std::min(kToolColumn, line.size()), kToolWidth);
  while (!tool.empty() && tool.back() == ' ') tool.remove_suffix(1);
  const std::string_view message =
      line.substr(std::min(kMessageColumn, line.size()));

  char masked_text[kMaskedLongest];
  const std::string_view masked(masked_text,
                                mask_message(tool, message, masked_text));
  add_kind(tool, masked, 1, stamp, stamp);

  if (tool != "SQSH" || !message.starts_with(kInsecure)) return;
  std::string_view node = message.substr(kInsecure.size());
  node = node.substr(0, node.find(' '));
  // A line that names no node counts for none, as no table takes an empty
  // name.
  if (node.empty()) return;
  add_insecure(node, 1);
}

std::vector<ProblemRow> ProblemLines::rows() const {
  std::vector<ProblemRow> rows;
  if (tables_ == nullptr) return rows;
  const Tables& t = *tables_;
  const auto row_of = [](const Tables::Kind& kind) {
    return ProblemRow{kind.count,
                      {kind.first, kStampWidth},
                      {kind.last, kStampWidth},
                      kind.tool_view(),
                      kind.message_view()};
  };
  for (const int i : ranked(t.kinds, kind_count_)) {
    rows.push_back(row_of(t.kinds[i]));
  }
  if (t.other.count > 0) {
    ProblemRow other = row_of(t.other);
    other.tool = {};
    other.message = "(other problems)";
    rows.push_back(other);
  }
  return rows;
}

std::vector<InsecureRow> ProblemLines::insecure_rows() const {
  std::vector<InsecureRow> rows;
  if (tables_ == nullptr) return rows;
  const Tables& t = *tables_;
  for (const int i : ranked(t.nodes, node_count_)) {
    rows.push_back({t.nodes[i].view(), t.nodes[i].count});
  }
  if (t.other_nodes > 0) rows.push_back({"(other nodes)", t.other_nodes});
  return rows;
}

}  // namespace vorlen

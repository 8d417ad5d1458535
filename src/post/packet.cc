// The packet's bytes: a type 2+ header, one packed echomail message per
// part of the report, and the two NUL bytes that end the packet.

#include "post/packet.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "base/shown.h"
#include "version.h"

namespace vorlen {

namespace {

// Reads a decimal number of at most 65535 from the front of `text`.
bool take_number(std::string_view& text, std::uint16_t& value) {
  std::size_t n = 0;
  while (n < text.size() && text[n] >= '0' && text[n] <= '9') ++n;
  if (n == 0 || n > 5) return false;
  unsigned number = 0;
  std::from_chars(text.data(), text.data() + n, number);
  if (number > 65535) return false;
  value = static_cast<std::uint16_t>(number);
  text.remove_prefix(n);
  return true;
}

bool take_char(std::string_view& text, char c) {
  if (text.empty() || text[0] != c) return false;
  text.remove_prefix(1);
  return true;
}

}  // namespace

std::optional<FtnAddress> parse_address(std::string_view text) {
  FtnAddress address;
  if (!take_number(text, address.zone) || !take_char(text, ':') ||
      !take_number(text, address.net) || !take_char(text, '/') ||
      !take_number(text, address.node)) {
    return std::nullopt;
  }
  if (take_char(text, '.') && !take_number(text, address.point)) {
    return std::nullopt;
  }
  if (take_char(text, '@')) {
    // A domain: letters, digits, '.', '-' and '_'.
    if (text.empty()) return std::nullopt;
    for (const char c : text) {
      const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                      (c >= '0' && c <= '9') || c == '.' || c == '-' ||
                      c == '_';
      if (!ok) return std::nullopt;
    }
    text = {};
  }
  if (!text.empty() || address.zone == 0 || address.net == 65535) {
    return std::nullopt;
  }
  return address;
}

std::string format_address(const FtnAddress& address) {
  char text[32];
  if (address.point == 0) {
    std::snprintf(text, sizeof text, "%u:%u/%u", address.zone, address.net,
                  address.node);
  } else {
    std::snprintf(text, sizeof text, "%u:%u/%u.%u", address.zone, address.net,
                  address.node, address.point);
  }
  return text;
}

bool header_text_ok(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte == 127) return false;
  }
  return true;
}

std::string echo_tag(std::string_view text) {
  if (text.empty() || text.size() > kMaxAreaLength) return {};
  std::string tag(text);
  for (char& c : tag) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c < 33 || c > 126) return {};
  }
  return tag;
}

namespace post {

namespace {

constexpr std::size_t kHeaderSize = 58;

void put16(std::string& out, unsigned value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>((value >> 8) & 0xFF);
}

void put16_at(std::string& out, std::size_t at, unsigned value) {
  out[at] = static_cast<char>(value & 0xFF);
  out[at + 1] = static_cast<char>((value >> 8) & 0xFF);
}

// A NUL-terminated text of at most `limit` bytes before the NUL.
void put_text(std::string& out, std::string_view text, std::size_t limit) {
  out.append(text.substr(0, limit));
  out += '\0';
}

std::string hex8(std::uint32_t value) {
  char text[9];
  std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(value));
  return text;
}

// The broken-down local time `seconds` after `now`.
std::tm local_time(std::time_t now, long utc_offset, long seconds) {
  const std::time_t shifted = now + utc_offset + seconds;
  std::tm when{};
  gmtime_r(&shifted, &when);
  return when;
}

// The major and minor numbers of the version text "M.m".
void version_numbers(unsigned& major, unsigned& minor) {
  const std::string_view version = kVersion;
  major = minor = 0;
  const std::size_t dot = version.find('.');
  std::from_chars(version.data(), version.data() + version.size(), major);
  if (dot != std::string_view::npos) {
    std::from_chars(version.data() + dot + 1,
                    version.data() + version.size(), minor);
  }
}

// The text of one message before and after the report's lines.
struct Frame {
  std::string head;  // up to the TZUTC kludge, with the serial's place
  std::size_t serial_at = 0;
  std::string tail;  // tear line to PATH
};

Frame make_frame(const PostOptions& options, long utc_offset) {
  const FtnAddress& address = *options.address;
  const std::string own = format_address(address);
  Frame frame;
  frame.head = "AREA:" + options.area + "\r\x01MSGID: " + own + " ";
  frame.serial_at = frame.head.size();
  frame.head += "00000000\r\x01PID: vorlen ";
  frame.head += kVersion;
  frame.head += "\r\x01TZUTC: " + tzutc(utc_offset) + "\r";

  // " * Origin: " + text + " (" + address + ")": at most 79 characters.
  const std::size_t room = 79 - 11 - 3 - own.size();
  const std::string origin = options.origin.substr(0, room);
  char net_node[16];
  std::snprintf(net_node, sizeof net_node, "%u/%u", address.net,
                address.node);
  frame.tail = std::string("--- vorlen ") + kVersion + "\r * Origin: " +
               origin + " (" + own + ")\rSEEN-BY: " + net_node +
               "\r\x01PATH: " + net_node + "\r";
  return frame;
}

void put_header(std::string& out, const FtnAddress& address,
                const std::string& password, const std::tm& when) {
  unsigned major = 0;
  unsigned minor = 0;
  version_numbers(major, minor);
  out.assign(kHeaderSize, '\0');
  put16_at(out, 0, address.node);   // origNode
  put16_at(out, 2, address.node);   // destNode
  put16_at(out, 4, static_cast<unsigned>(when.tm_year + 1900));
  put16_at(out, 6, static_cast<unsigned>(when.tm_mon));  // 0 = January
  put16_at(out, 8, static_cast<unsigned>(when.tm_mday));
  put16_at(out, 10, static_cast<unsigned>(when.tm_hour));
  put16_at(out, 12, static_cast<unsigned>(when.tm_min));
  put16_at(out, 14, static_cast<unsigned>(when.tm_sec));
  put16_at(out, 18, 2);             // packet type
  put16_at(out, 20, address.net);   // origNet: the real net, also of a point
  put16_at(out, 22, address.net);   // destNet
  out[24] = static_cast<char>(0xFE);  // no product code of our own
  out[25] = static_cast<char>(major & 0xFF);
  // 26..33: the packet password, NUL-padded (none: all NUL).
  out.replace(26, std::min(password.size(), kMaxPasswordLength), password, 0,
              kMaxPasswordLength);
  put16_at(out, 34, address.zone);  // the zones' QMail copies
  put16_at(out, 36, address.zone);
  // 38: AuxNet 0, as origNet is the real net.
  out[40] = 0x00;                   // the capability word, bytes swapped
  out[41] = 0x01;
  out[43] = static_cast<char>(minor & 0xFF);
  put16_at(out, 44, 0x0001);        // type 2+
  put16_at(out, 46, address.zone);
  put16_at(out, 48, address.zone);
  put16_at(out, 50, address.point);
  put16_at(out, 52, address.point);
  // 54..57: no product data.
}

// The subject of part `k` (from 0) of `parts`: with " (k+1/parts)" after
// it, the subject cut to make room, when there are several.
std::string part_subject(const std::string& subject, std::size_t k,
                         std::size_t parts) {
  if (parts == 1) return subject;
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, " (%zu/%zu)", k + 1, parts);
  const std::string_view suffix_text = suffix;
  std::string text = subject.substr(0, kMaxSubjectLength - suffix_text.size());
  text += suffix_text;
  return text;
}

// The packed header of one echomail message from and to this system.
void put_message_header(std::string& out, const PostOptions& options,
                        const std::tm& date, const std::string& subject) {
  const FtnAddress& address = *options.address;
  put16(out, 2);             // message type
  put16(out, address.node);  // origNode
  put16(out, address.node);  // destNode
  put16(out, address.net);   // origNet
  put16(out, address.net);   // destNet
  put16(out, 0);             // attributes: none for echomail
  put16(out, 0);             // cost
  put_text(out, message_date(date), 19);
  put_text(out, options.to, kMaxNameLength);
  put_text(out, options.from, kMaxNameLength);
  put_text(out, subject, kMaxSubjectLength);
}

// One message's text: the frame's head with the message's serial, the
// part's lines with CR line ends, the frame's tail, and the NUL that ends
// the text.
void put_message_text(std::string& out, const Frame& frame,
                      std::uint32_t serial, std::string_view part) {
  std::string head = frame.head;
  head.replace(frame.serial_at, 8, hex8(serial));
  out += head;
  const std::size_t lines_at = out.size();
  out += part;
  for (std::size_t i = lines_at; i < out.size(); ++i) {
    if (out[i] == '\n') out[i] = '\r';
  }
  if (!part.empty() && part.back() != '\n') out += '\r';
  out += frame.tail;
  out += '\0';
}

// `line`, whose control bytes are shown already, with one blank before a
// control form.
std::string unlike_control_lines(std::string line) {
  static constexpr std::string_view kControlForms[] = {
      "SEEN-BY:", "AREA:", "---", " * Origin:"};
  for (const std::string_view form : kControlForms) {
    if (line.compare(0, form.size(), form) == 0) {
      line.insert(0, 1, ' ');
      break;
    }
  }
  return line;
}

// Whether `underline` is the line of dashes under the title `title`: the
// same blanks before it and as many dashes as the title has characters.
bool underlines(std::string_view title, std::string_view underline) {
  const std::size_t indent = title.find_first_not_of(' ');
  if (indent == std::string_view::npos) return false;
  const std::size_t length = title.find_last_not_of(' ') + 1 - indent;
  if (underline.size() != indent + length ||
      underline.find_first_not_of(' ') != indent) {
    return false;
  }
  return underline.find_first_not_of('-', indent) == std::string_view::npos;
}

// The report's lines, without their line ends, their control bytes shown
// as '?'; a last line without a line end is a line too.
std::vector<std::string> lines_of(std::string_view report) {
  std::vector<std::string> lines;
  std::size_t begin = 0;
  while (begin < report.size()) {
    std::size_t end = report.find('\n', begin);
    if (end == std::string_view::npos) end = report.size();
    lines.push_back(shown(report.substr(begin, end - begin)));
    begin = end + 1;
  }
  return lines;
}

// The parts of the report being made, each at most `budget` bytes.
class PartMaker {
 public:
  explicit PartMaker(std::size_t budget) : budget_(budget) {}

  std::size_t room() const { return budget_ - parts_.back().size(); }
  bool empty_part() const { return parts_.back().empty(); }
  void new_part() { parts_.emplace_back(); }

  // One line and its line end, in the part as it stands; a line too long
  // for a whole part in pieces of budget - 1 bytes, each in a part of its
  // own.
  void add(std::string_view line) {
    while (line.size() + 1 > budget_) {
      if (!empty_part()) new_part();
      parts_.back().append(line.substr(0, budget_ - 1));
      line.remove_prefix(budget_ - 1);
      new_part();
    }
    if (line.size() + 1 > room()) new_part();
    parts_.back().append(line);
    parts_.back() += '\n';
  }

  std::vector<std::string> done() && { return std::move(parts_); }

 private:
  std::size_t budget_;
  std::vector<std::string> parts_{1};
};

// Bytes of `lines` [begin, end) with their line ends.
std::size_t bytes_of(const std::vector<std::string>& lines, std::size_t begin,
                     std::size_t end) {
  std::size_t bytes = 0;
  for (std::size_t i = begin; i < end; ++i) bytes += lines[i].size() + 1;
  return bytes;
}

}  // namespace

std::string message_line(std::string_view line) {
  return unlike_control_lines(shown(line));
}

std::vector<std::string> split_report(std::string_view report,
                                      std::size_t budget) {
  if (budget < 2) budget = 2;
  // Titles are found in the lines as the report shows them, and the
  // message lines are made from them after.
  const std::vector<std::string> shown_lines = lines_of(report);

  // The sections' titles, and where each section begins: at the blank
  // lines before its title. The lines before the first title belong to
  // the first section.
  std::vector<std::size_t> titles;
  for (std::size_t i = 0; i + 1 < shown_lines.size(); ++i) {
    if ((titles.empty() || i >= titles.back() + 2) &&
        underlines(shown_lines[i], shown_lines[i + 1])) {
      titles.push_back(i);
    }
  }
  std::vector<std::size_t> starts{0};
  for (std::size_t k = 1; k < titles.size(); ++k) {
    std::size_t start = titles[k];
    while (start > titles[k - 1] + 2 && shown_lines[start - 1].empty()) {
      --start;
    }
    starts.push_back(start);
  }
  starts.push_back(shown_lines.size());
  std::vector<std::string> lines;
  lines.reserve(shown_lines.size());
  for (const std::string& line : shown_lines) {
    lines.push_back(unlike_control_lines(line));
  }

  PartMaker parts(budget);
  for (std::size_t k = 0; k + 1 < starts.size(); ++k) {
    const std::size_t begin = starts[k];
    const std::size_t end = starts[k + 1];
    const std::size_t bytes = bytes_of(lines, begin, end);
    if (bytes > parts.room() && !parts.empty_part()) parts.new_part();
    if (bytes <= parts.room()) {
      for (std::size_t i = begin; i < end; ++i) parts.add(lines[i]);
      continue;
    }
    // Larger than a whole part: rows go on in the next part under the
    // section's title, continued.
    const std::size_t title = k < titles.size() ? titles[k] : lines.size();
    for (std::size_t i = begin; i < end; ++i) {
      const bool cut = lines[i].size() + 1 > parts.room() &&
                       !parts.empty_part() && title < lines.size() &&
                       i > title + 2;
      if (cut) {
        parts.new_part();
        const std::string& text = shown_lines[title];
        const std::size_t indent = text.find_first_not_of(' ');
        const std::string continued =
            text.substr(0, text.find_last_not_of(' ') + 1) + " (continued)";
        parts.add(unlike_control_lines(continued));
        parts.add(
            unlike_control_lines(std::string(indent, ' ') +
                                 std::string(continued.size() - indent, '-')));
        parts.add("");
      }
      parts.add(lines[i]);
    }
  }
  return std::move(parts).done();
}

std::string report_title(std::string_view report) {
  std::size_t begin = 0;
  while (begin < report.size()) {
    std::size_t end = report.find('\n', begin);
    if (end == std::string_view::npos) end = report.size();
    std::string_view line = report.substr(begin, end - begin);
    const std::size_t first = line.find_first_not_of(' ');
    if (first != std::string_view::npos) {
      line = line.substr(first);
      line = line.substr(0, line.find_last_not_of(' ') + 1);
      return shown(line.substr(0, kMaxSubjectLength));
    }
    begin = end + 1;
  }
  return {};
}

std::string message_date(const std::tm& when) {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr",
                                        "May", "Jun", "Jul", "Aug",
                                        "Sep", "Oct", "Nov", "Dec"};
  char text[32];
  std::snprintf(text, sizeof text, "%02d %s %02d  %02d:%02d:%02d",
                when.tm_mday, kMonths[when.tm_mon % 12], when.tm_year % 100,
                when.tm_hour, when.tm_min, when.tm_sec);
  return text;
}

std::string tzutc(long utc_offset) {
  const long minutes = (utc_offset < 0 ? -utc_offset : utc_offset) / 60;
  char text[16];
  std::snprintf(text, sizeof text, "%s%02ld%02ld", utc_offset < 0 ? "-" : "",
                minutes / 60 % 100, minutes % 60);
  return text;
}

Packet make_packet(const PostOptions& options, std::string_view report,
                   std::time_t now, long utc_offset,
                   std::uint32_t first_serial) {
  const Frame frame = make_frame(options, utc_offset);
  const std::size_t overhead = frame.head.size() + frame.tail.size();
  const std::size_t budget =
      options.part_size > overhead ? options.part_size - overhead : 2;
  const std::vector<std::string> parts = split_report(report, budget);
  const std::string subject =
      options.subject.empty() ? report_title(report) : options.subject;

  Packet packet;
  packet.parts = static_cast<int>(parts.size());
  std::string& out = packet.bytes;
  put_header(out, *options.address, options.password,
             local_time(now, utc_offset, 0));
  for (std::size_t k = 0; k < parts.size(); ++k) {
    put_message_header(out, options,
                       local_time(now, utc_offset, static_cast<long>(k)),
                       part_subject(subject, k, parts.size()));
    put_message_text(out, frame,
                     first_serial + static_cast<std::uint32_t>(k), parts[k]);
  }
  put16(out, 0);  // the end of the packet
  return packet;
}

}  // namespace post
}  // namespace vorlen

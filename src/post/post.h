#ifndef VORLEN_POST_POST_H_
#define VORLEN_POST_POST_H_

// Posting the text report to an echo area, the sink of a --post run: the
// finished report's text becomes one echomail message (or several parts)
// in a FidoNet type 2+ packet, written into the tosser's inbound for its
// next run. Knows FidoNet, not the log, the report or the driver.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vorlen {

// A FidoNet address, zone:net/node.point; point 0 is the node itself.
struct FtnAddress {
  std::uint16_t zone = 0;
  std::uint16_t net = 0;
  std::uint16_t node = 0;
  std::uint16_t point = 0;
};

// Reads "Z:N/F" or "Z:N/F.P", each number decimal and within a 16-bit word,
// the zone at least 1 and the net below 65535; an "@domain" after it is
// accepted and dropped. Nothing else may follow.
std::optional<FtnAddress> parse_address(std::string_view text);

// "2:335/1", or "2:335/1.5" for a point.
std::string format_address(const FtnAddress& address);

// Limits of the packed message and of the options that fill it.
inline constexpr std::size_t kMaxNameLength = 35;     // --from, --to
inline constexpr std::size_t kMaxSubjectLength = 71;  // --subject
inline constexpr std::size_t kMaxAreaLength = 60;     // the echo tag
inline constexpr std::size_t kDefaultPartSize = 16000;
inline constexpr std::size_t kMinPartSize = 4000;
inline constexpr std::size_t kMaxPartSize = 60000;

struct PostOptions {
  std::string area;     // the echo tag, upper case
  std::string inbound;  // the directory the packet goes to
  std::optional<FtnAddress> address;  // none: the configuration's
  std::string from = "vorlen";
  std::string to = "All";
  std::string subject;  // empty: the report's title
  std::string origin = "vorlen statistics";
  std::size_t part_size = kDefaultPartSize;  // most bytes of one body
  bool quiet = false;  // no line on standard error when posted
  bool post_empty = false;  // post a report without traffic too
  // The file whose first line is the packet's password (--password-file),
  // and the password read from it by Posting; both empty for none.
  std::string password_file;
  std::string password;
};

// The longest packet password: the 8 bytes of the packet header.
inline constexpr std::size_t kMaxPasswordLength = 8;

// Whether `text` may stand in a message header or an origin line: bytes
// from 32 on (no control characters). Checked for --from, --to,
// --subject and --origin.
bool header_text_ok(std::string_view text);

// The echo tag as written into the AREA line: letters upper-cased; empty
// when `text` is empty, longer than 60 bytes or holds a byte outside
// 33 to 126.
std::string echo_tag(std::string_view text);

namespace post {
class PacketFile;      // post/packet.h
enum class TempKind;   // post/packet.h
}  // namespace post

// Posts one text report. Made before the report is, so that an inbound
// that cannot take a packet ends the run before any log is read; the
// finished report's text is then handed to post(). Failures end the run
// through fatal(), with no packet and no temporary file left behind.
class Posting {
 public:
  // Reads the packet password from `options.password_file`, if given,
  // then opens the inbound and makes the packet's temporary file there.
  // `options.address` must be set.
  explicit Posting(const PostOptions& options);
  // The same with the temporary file of `kind` (post/packet.h).
  Posting(const PostOptions& options, post::TempKind kind);
  // Removes the temporary file unless post() gave the packet its name.
  ~Posting();
  Posting(const Posting&) = delete;
  Posting& operator=(const Posting&) = delete;

  // Writes the packet of `report` and gives it a fresh name "XXXXXXXX.pkt"
  // in the inbound. Unless `options.quiet`, names the area and the packet
  // on standard error. Returns when the clock has passed the last
  // message's time (up to a second a message), so that no later post
  // shares a date or a MSGID with this one.
  void post(std::string_view report);

 private:
  PostOptions options_;
  std::unique_ptr<post::PacketFile> file_;
};

}  // namespace vorlen

#endif  // VORLEN_POST_POST_H_

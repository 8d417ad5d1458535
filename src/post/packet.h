#ifndef VORLEN_POST_PACKET_H_
#define VORLEN_POST_PACKET_H_

// The inner parts of posting, for the tests: the packet's bytes, the
// report's parts, the message serials and the packet file.

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "post/post.h"

namespace vorlen::post {

// A report line as a message shows it: every control byte or DEL as '?'
// (a CR would end the line early, a NUL or ^Z the message), and one blank
// before a line that a tosser would take for a control line of its own:
// "SEEN-BY:", "AREA:", a tear line "---" or " * Origin:". A ^A kludge is
// already a '?'. Every other line stays as it is.
std::string message_line(std::string_view line);

// The report as message lines (message_line), cut into parts of at most
// `budget` bytes each, every line counted with its line end; the parts'
// lines end with '\n'. A part ends only between sections (a section is a
// title line, the line of dashes under it, and what follows up to the
// blank lines before the next title), so a section that fits in a part is
// never cut. A section larger than a part goes on in the next part after
// its title repeated with " (continued)" and its line of dashes. A line
// longer than the budget (never one of the report's) is cut after
// budget - 1 bytes.
std::vector<std::string> split_report(std::string_view report,
                                      std::size_t budget);

// The report's title: its first line that holds more than blanks, without
// the blanks around it, at most 71 bytes, its control bytes shown as '?'.
std::string report_title(std::string_view report);

// "DD Mon YY  HH:MM:SS" of the broken-down time `when`.
std::string message_date(const std::tm& when);

// "hhmm" east of UTC, "-hhmm" west of it, for `utc_offset` seconds.
std::string tzutc(long utc_offset);

struct Packet {
  std::string bytes;
  int parts = 0;
};

// The whole packet for `report`: its header dated `now` (seconds since the
// epoch) in local time, `utc_offset` seconds east of UTC; one message per
// part with the serials first_serial, first_serial + 1, ...; part k (from
// 0) dated k seconds after `now`, so no two parts share the date that
// tossers compare when they look for dupes. `options.address` must be set.
Packet make_packet(const PostOptions& options, std::string_view report,
                   std::time_t now, long utc_offset,
                   std::uint32_t first_serial);

// A message's serial is its date, in seconds since the epoch modulo 2^32,
// so it comes round again only after 136 years. A run takes the seconds of
// its parts under a lock on the inbound and keeps the lock until the clock
// has passed the last of them, so no later run, in the same second or not,
// dates a message or numbers a MSGID as one of them: tossers that look for
// dupes by date and subject, or by MSGID, take every post as new.

// Where the packet is written before it gets its name: an unnamed file in
// the inbound (O_TMPFILE) where the file system supports it, or a file
// named ".vorlen-*.tmp" that is renamed without replacing anything.
enum class TempKind { kUnnamed, kNamed };

// The packet's file in the inbound, from its temporary form to its name.
// Every failure ends the run through fatal() with
// "unable to write packet: <dir>: <system error text>"; the destructor
// then removes the temporary file.
class PacketFile {
 public:
  PacketFile(const std::string& dir, TempKind kind);
  ~PacketFile();
  PacketFile(const PacketFile&) = delete;
  PacketFile& operator=(const PacketFile&) = delete;

  // Writes the packet and flushes it to the disk.
  void write(std::string_view bytes);
  // Names the file "<8 hex digits>.pkt" after `name`, or after the next
  // number whose name is free; never replaces a file. Returns the path.
  std::string publish(std::uint32_t name);
  int dir_fd() const { return dir_fd_; }

 private:
  [[noreturn]] void fail(int err) const;

  std::string dir_;
  int dir_fd_ = -1;
  int fd_ = -1;
  TempKind kind_;
  std::string temp_name_;  // for kNamed, until it is renamed
};

}  // namespace vorlen::post

#endif  // VORLEN_POST_PACKET_H_

// The tosser's own lines (tag " SQSH "): run start and end, packet origin,
// outbound mail per node and the per-area summaries.

#include <cstring>

#include "log/line.h"
#include "log/readlog.h"

namespace vorlen {

namespace {

constexpr std::size_t kMessageColumn = 23;
constexpr std::size_t kDateColumn = 2;
constexpr std::size_t kDateLength = 15;
constexpr std::size_t kSummaryTagColumn = 26;

// Copies the time stamp of a line that reaches the message column.
void copy_date(char (&date)[16], std::string_view line) {
  std::memcpy(date, line.data() + kDateColumn, kDateLength);
  date[kDateLength] = '\0';
}

// The area summary's tag, upper-cased a to z only, into `buffer`. A tag
// too long for any area table is left as it is: its length alone decides
// what the table does with it.
std::string_view upper_tag(std::string_view tag, char (&buffer)[kAreaWidth]) {
  if (tag.size() >= kAreaWidth) return tag;
  for (std::size_t i = 0; i < tag.size(); ++i) buffer[i] = line::upper(tag[i]);
  return std::string_view(buffer, tag.size());
}

void outbound_mail(std::string_view line, std::size_t at,
                   StatCounters& counters) {
  const std::string_view rest = line.substr(at);
  const std::string_view size_token = line::token(rest, ' ', 1);
  const std::int64_t bytes = line::read_number(
      size_token.empty() ? size_token : size_token.substr(1));
  std::string_view node;
  const std::size_t via = line::find(line, ", via ");
  if (via != line::npos) {
    node = line.substr(via + 6);
  } else {
    node = line::token(rest, ' ');
  }
  if (!node.empty()) add_count(counters.nodebytes[insn(node)], bytes);
}

void area_summary(std::string_view line, const ReaderState& state,
                  StatCounters& counters) {
  char tag_buffer[kAreaWidth];
  const std::string_view tag = upper_tag(
      line::token(line::from(line, kSummaryTagColumn), ' '), tag_buffer);

  std::size_t at = line::find(line, "(Toss=");
  if (at != line::npos) {
    const std::int64_t n = line::read_number(line.substr(at + 6));
    if (!tag.empty()) add_count(counters.areetoss[inserisci(tag)], n);
    if (!state.orignode.empty()) {
      add_count(counters.nodemsgs[insn(state.orignode.view())], n);
    }
  }
  at = line::find(line, "Sent=");
  if (at != line::npos) {
    const std::int64_t n = line::read_number(line.substr(at + 5));
    if (!tag.empty()) add_count(counters.areescan[inserisci(tag)], n);
  }
  at = line::find(line, "Dupe=");
  if (at != line::npos) {
    const std::int64_t n = line::read_number(line.substr(at + 5));
    if (!tag.empty()) add_count(counters.dupecount[insdupe(tag)], n);
  }
}

}  // namespace

void tosser_line(std::string_view line, ReaderState& state,
                 StatCounters& counters) {
  if (!line::prefix_at(line, 17, " SQSH ")) return;

  if (line::prefix_at(line, kMessageColumn, "Begin")) {
    state.orignode.clear();
    if (!state.firstflag) {
      state.firstflag = true;
      copy_date(counters.firstdate, line);
    }
  }
  std::size_t at = line::find(line, "Orig=");
  if (at != line::npos) {
    state.orignode.assign(line::token(line.substr(at + 5), ','));
  }
  at = line::find(line, "ing mail for ");
  if (at != line::npos) outbound_mail(line, at + 13, counters);
  if (line::prefix_at(line, kMessageColumn, "   ")) {
    area_summary(line, state, counters);
  }
  if (line::prefix_at(line, kMessageColumn, "End.")) {
    copy_date(counters.lastdate, line);
  }
}

}  // namespace vorlen

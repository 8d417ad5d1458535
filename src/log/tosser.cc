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

// Where the phrases that the tosser steps search for first occur in a
// line. Four of them end in '=', which is rare in tosser lines: one walk
// over the '=' of the line finds them all.
struct Phrases {
  explicit Phrases(std::string_view line) {
    const char* const base = line.data();
    const char* p = base;
    const char* const end = base + line.size();
    while ((p = static_cast<const char*>(
                std::memchr(p, '=', static_cast<std::size_t>(end - p)))) !=
           nullptr) {
      const std::size_t at = static_cast<std::size_t>(p - base);
      ends_here(line, at, "Orig=", orig);
      ends_here(line, at, "(Toss=", toss);
      ends_here(line, at, "Sent=", sent);
      ends_here(line, at, "Dupe=", dupe);
      ++p;
    }
    mail = line::find<9>(line, "ing mail for ");
  }

  std::size_t orig = line::npos;  // "Orig="
  std::size_t toss = line::npos;  // "(Toss="
  std::size_t sent = line::npos;  // "Sent="
  std::size_t dupe = line::npos;  // "Dupe="
  std::size_t mail = line::npos;  // "ing mail for "

 private:
  // Records the phrase ending with the '=' at `at`, when it is the first.
  template <std::size_t N>
  static void ends_here(std::string_view line, std::size_t at,
                        const char (&phrase)[N], std::size_t& found) {
    constexpr std::size_t before = N - 2;  // phrase characters before '='
    if (found == line::npos && at >= before &&
        std::memcmp(line.data() + at - before, phrase, before) == 0) {
      found = at - before;
    }
  }
};

void outbound_mail(std::string_view line, const Phrases& found,
                   StatCounters& counters) {
  const std::size_t at = found.mail + 13;
  const std::string_view rest = line.substr(at);
  const std::string_view size_token = line::token(rest, ' ', 1);
  const std::int64_t bytes = line::read_number(
      size_token.empty() ? size_token : size_token.substr(1));
  std::string_view node;
  const std::size_t via = line::find<0>(line, ", via ");
  if (via != line::npos) {
    node = line.substr(via + 6);
  } else {
    node = line::token(rest, ' ');
  }
  if (!node.empty()) add_count(counters.nodebytes[insn(node)], bytes);
}

void area_summary(std::string_view line, const Phrases& found,
                  const ReaderState& state, StatCounters& counters) {
  char tag_buffer[kAreaWidth];
  const std::string_view tag = upper_tag(
      line::token(line::from(line, kSummaryTagColumn), ' '), tag_buffer);

  if (found.toss != line::npos) {
    const std::int64_t n = line::read_number(line.substr(found.toss + 6));
    if (!tag.empty()) add_count(counters.areetoss[inserisci(tag)], n);
    if (!state.orignode.empty()) {
      add_count(counters.nodemsgs[insn(state.orignode.view())], n);
    }
  }
  if (found.sent != line::npos) {
    const std::int64_t n = line::read_number(line.substr(found.sent + 5));
    if (!tag.empty()) add_count(counters.areescan[inserisci(tag)], n);
  }
  if (found.dupe != line::npos) {
    const std::int64_t n = line::read_number(line.substr(found.dupe + 5));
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
  const Phrases found(line);
  if (found.orig != line::npos) {
    state.orignode.assign(line::token(line.substr(found.orig + 5), ','));
  }
  if (found.mail != line::npos) outbound_mail(line, found, counters);
  if (line::prefix_at(line, kMessageColumn, "   ")) {
    area_summary(line, found, state, counters);
  }
  if (line::prefix_at(line, kMessageColumn, "End.")) {
    copy_date(counters.lastdate, line);
  }
}

}  // namespace vorlen

// The tosser's own lines (tag " SQSH "): run start and end, packet origin,
// outbound mail per node and the per-area summaries.

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "log/columns.h"
#include "log/handlers.h"
#include "log/line.h"

namespace vorlen {

namespace {

constexpr std::size_t kMessageColumn = columns::kMessage;
constexpr std::size_t kDateColumn = columns::kStamp;
constexpr std::size_t kDateLength = columns::kStampLength;
constexpr std::size_t kSummaryTagColumn = columns::kSummaryTag;

// Copies the time stamp of a line that reaches the message column.
void copy_date(char (&date)[16], std::string_view line) {
  std::memcpy(date, line.data() + kDateColumn, kDateLength);
  date[kDateLength] = '\0';
}

// Where the phrases that the tosser steps search for first occur in a
// line: four of them end in '=' and the fifth has an 'f', both rare in
// tosser lines, so only the positions of those (PhraseMarks) are compared.
// Against a search for each phrase, this saves 6% of a 1 GiB run.
struct Phrases {
  Phrases(std::string_view line, const PhraseMarks& marks) {
    const char* const p = line.data();
    marks.for_each(line.size(), [&](std::size_t at) {
      if (p[at] == '=') {
        if (at < 4) return;
        // The four characters before the '=' tell the phrase, compared
        // with all four phrases and without branches: which phrase comes
        // is hard to guess.
        const char* const before = p + at - 4;
        const char fifth = at >= 5 ? p[at - 5] : '\0';
        const std::size_t start = at - 4;
        const bool is_orig = std::memcmp(before, "Orig", 4) == 0;
        const bool is_sent = std::memcmp(before, "Sent", 4) == 0;
        const bool is_dupe = std::memcmp(before, "Dupe", 4) == 0;
        const bool is_toss =
            std::memcmp(before, "Toss", 4) == 0 && fifth == '(';
        orig = orig == line::npos && is_orig ? start : orig;
        sent = sent == line::npos && is_sent ? start : sent;
        dupe = dupe == line::npos && is_dupe ? start : dupe;
        toss = toss == line::npos && is_toss ? start - 1 : toss;
      } else if (mail == line::npos && at >= 9 &&
                 line::prefix_at(line, at - 9, "ing mail for ")) {
        mail = at - 9;
      }
    });
  }

  std::size_t orig = line::npos;  // "Orig="
  std::size_t toss = line::npos;  // "(Toss="
  std::size_t sent = line::npos;  // "Sent="
  std::size_t dupe = line::npos;  // "Dupe="
  std::size_t mail = line::npos;  // "ing mail for "
};

// The node and the size of an outbound packet line.
void read_outbound(std::string_view line, const Phrases& found,
                   OutboundMail& mail) {
  const std::size_t at = found.mail + 13;
  const std::string_view rest = line.substr(at);
  const std::string_view size_token = line::token(rest, ' ', 1);
  mail.bytes = line::read_number(
      size_token.empty() ? size_token : size_token.substr(1));
  const std::size_t via = line.find(", via ");
  if (via != line::npos) {
    mail.node = line.substr(via + 6);
  } else {
    mail.node = line::token(rest, ' ');
  }
}

// The numbers of a summary line after the phrases found at `toss`, `sent`
// and `dupe` (line::npos for a phrase the line lacks, whose number is 0).
[[gnu::always_inline]] inline void read_counts(std::string_view line,
                                               std::size_t toss,
                                               std::size_t sent,
                                               std::size_t dupe,
                                               AreaSummary& summary) {
  summary.has_toss = toss != line::npos;
  summary.has_sent = sent != line::npos;
  summary.has_dupe = dupe != line::npos;
  summary.toss = summary.has_toss ? line::read_number_at(line, toss + 6) : 0;
  summary.sent = summary.has_sent ? line::read_number_at(line, sent + 5) : 0;
  summary.dupe = summary.has_dupe ? line::read_number_at(line, dupe + 5) : 0;
}

// The figures of a summary line: the tag from column 26 and the numbers
// after the phrases it holds. `tag_buffer` receives the upper-cased tag.
void read_summary(std::string_view line, const Phrases& found,
                  char* tag_buffer, AreaSummary& summary) {
  std::string_view original;
  // The tag is read whole, whatever its length: whether it is too long is
  // for the table to say.
  summary.tag = line::upper_token<kMaxPiece>(
      line::from(line, kSummaryTagColumn), tag_buffer, &original);
  // The same hash as the upper-cased tag's, without waiting for it.
  summary.tag_hash = name_hash(original);
  read_counts(line, found.toss, found.sent, found.dupe, summary);
}

}  // namespace

void apply_outbound(const OutboundMail& mail, const ReaderState& state,
                    StatCounters& counters) {
  if (!mail.node.empty()) {
    const int slot = insn(mail.node);
    add_change(state, counters, Counter::kNodeBytes, slot, mail.bytes);
  }
}

void apply_origin(std::string_view origin, ReaderState& state,
                  int node_slot) {
  state.has_orignode = !origin.empty();
  state.orignode_slot = node_slot;
  // A node's text is needed only to enter it; a node found in nodi
  // already (never the empty name) is not copied.
  if (node_slot < 0) state.orignode.assign(origin);
}

#if defined(__SSE2__)
namespace {

__m128i load16(const char* at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// The positions of the bytes equal to a or b in sixteen bytes.
unsigned mask_of(__m128i v, char a, char b) {
  return static_cast<unsigned>(
      _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(a)),
                                     _mm_cmpeq_epi8(v, _mm_set1_epi8(b)))));
}

// The first two blocks of a plain summary line: the piece must reach past
// column 25 and hold the tosser's tag and three blanks there, then the tag
// of the area. Gives the positions of its '\n' and NUL in `stops`.
[[gnu::always_inline]] inline bool plain_summary_start(const char* start,
                                                       __m128i first,
                                                       __m128i second,
                                                       unsigned& stops) {
  stops = mask_of(first, '\n', '\0') | (mask_of(second, '\n', '\0') << 16);
  if ((stops & ((1u << (kSummaryTagColumn + 1)) - 1)) != 0) return false;
  return std::memcmp(start + columns::kBeforeTag, " SQSH    ", 9) == 0 &&
         start[kSummaryTagColumn] != ' ';
}

// The end of the piece's text (the '\n' or NUL that ends it) within
// kPlainSummaryLookahead bytes, and the positions of '=' and 'f' before
// it in `marks`; 0 when the text goes on past them. `early_stops` are the
// stops of the first two blocks.
[[gnu::always_inline]] inline std::size_t plain_summary_end(
    const char* start, __m128i first, __m128i second, unsigned early_stops,
    std::uint64_t (&marks)[2]) {
  marks[0] = mask_of(first, '=', 'f') | mask_of(second, '=', 'f') << 16;
  marks[1] = 0;
  std::size_t end;
  if (early_stops != 0) {
    end = static_cast<std::size_t>(__builtin_ctz(early_stops));
  } else {
    for (std::size_t at = 32;; at += 16) {
      if (at == kPlainSummaryLookahead) return 0;
      const __m128i v = load16(start + at);
      marks[at / 64] |= static_cast<std::uint64_t>(mask_of(v, '=', 'f'))
                        << (at % 64);
      const unsigned stops = mask_of(v, '\n', '\0');
      if (stops != 0) {
        end = at + static_cast<std::size_t>(__builtin_ctz(stops));
        break;
      }
    }
  }
  if (end < 64) {
    marks[0] &= (std::uint64_t{1} << end) - 1;
  } else {
    marks[1] &= (std::uint64_t{1} << (end - 64)) - 1;
  }
  return end;
}

// The tag of a summary line of `size` characters, a block at a time within
// the line: its end is the first blank, and it is upper-cased into
// `tag_buffer` as it goes. False for a tag of 48 characters or more (rare,
// and maybe too long for the tables) or one that runs to the end of the
// line: those are left to read_summary.
[[gnu::always_inline]] inline bool plain_summary_tag(const char* start,
                                                     std::size_t size,
                                                     char* tag_buffer,
                                                     std::size_t& length) {
  if (size < kSummaryTagColumn + 16) return false;
  const std::size_t tag_room = size - kSummaryTagColumn;
  for (std::size_t at = 0;; at += 16) {
    if (at == 48 || at >= tag_room) return false;
    // The sixteen bytes from `at`, or the last sixteen of the line.
    const std::size_t from = at + 16 <= tag_room ? at : tag_room - 16;
    const __m128i v = load16(start + kSummaryTagColumn + from);
    const __m128i lower =
        _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8('a' - 1)),
                      _mm_cmplt_epi8(v, _mm_set1_epi8('z' + 1)));
    _mm_storeu_si128(
        reinterpret_cast<__m128i*>(tag_buffer + from),
        _mm_sub_epi8(v, _mm_and_si128(lower, _mm_set1_epi8(0x20))));
    const unsigned blanks = static_cast<unsigned>(_mm_movemask_epi8(
                                _mm_cmpeq_epi8(v, _mm_set1_epi8(' ')))) >>
                            (at - from);
    if (blanks != 0) {
      length = at + static_cast<std::size_t>(__builtin_ctz(blanks));
      return true;
    }
  }
}

// The first of each phrase, as Phrases finds them, from the `marks` of
// '=' and 'f' in `line`. False for a line with an origin or an outbound
// packet, which is left to tosser_line.
[[gnu::always_inline]] inline bool plain_summary_phrases(
    std::string_view line, const std::uint64_t (&marks)[2], std::size_t& toss,
    std::size_t& sent, std::size_t& dupe) {
  const char* const start = line.data();
  const auto word = [](const char(&text)[5]) {
    std::uint32_t w;
    std::memcpy(&w, text, 4);
    return w;
  };
  for (int half = 0; half < 2; ++half) {
    for (std::uint64_t rest = marks[half]; rest != 0; rest &= rest - 1) {
      const std::size_t at = 64 * static_cast<std::size_t>(half) +
                             static_cast<std::size_t>(__builtin_ctzll(rest));
      if (start[at] == '=') {
        if (at < 4) continue;
        std::uint32_t before;
        std::memcpy(&before, start + at - 4, 4);
        if (before == word("Toss")) {
          if (toss == line::npos && at >= 5 && start[at - 5] == '(') {
            toss = at - 5;
          }
        } else if (before == word("Sent")) {
          if (sent == line::npos) sent = at - 4;
        } else if (before == word("Dupe")) {
          if (dupe == line::npos) dupe = at - 4;
        } else if (before == word("Orig")) {
          return false;
        }
      } else if (at >= 9 && line::prefix_at(line, at - 9, "ing mail for ")) {
        return false;
      }
    }
  }
  return true;
}

}  // namespace

std::size_t read_plain_summary(const char* start, std::size_t available,
                               AreaSummary& summary, char* tag_buffer) {
  if (available < kPlainSummaryLookahead) return 0;
  const __m128i first = load16(start);
  const __m128i second = load16(start + 16);
  unsigned early_stops;
  if (!plain_summary_start(start, first, second, early_stops)) return 0;
  std::uint64_t marks[2];
  const std::size_t end =
      plain_summary_end(start, first, second, early_stops, marks);
  if (end == 0 || start[end] != '\n') return 0;  // a NUL ends the text
  // CR LF is one line end.
  const std::size_t size = start[end - 1] == '\r' ? end - 1 : end;
  const std::string_view line(start, size);
  std::size_t length;
  if (!plain_summary_tag(start, size, tag_buffer, length)) return 0;
  std::size_t toss = line::npos;
  std::size_t sent = line::npos;
  std::size_t dupe = line::npos;
  if (!plain_summary_phrases(line, marks, toss, sent, dupe)) return 0;
  summary.tag = std::string_view(tag_buffer, length);
  summary.tag_hash =
      name_hash(std::string_view(start + kSummaryTagColumn, length));
  read_counts(line, toss, sent, dupe, summary);
  return end + 1;
}
#else
std::size_t read_plain_summary(const char*, std::size_t, AreaSummary&,
                               char*) {
  return 0;
}
#endif

TosserLine read_tosser_line(std::string_view line, const PhraseMarks& marks,
                            AreaSummary& summary, std::string_view& origin,
                            OutboundMail& mail, char* tag_buffer) {
  // The first character of the message spares most phrase compares.
  const char first = line.size() > kMessageColumn ? line[kMessageColumn] : 0;
  if ((first == 'B' && line::prefix_at(line, kMessageColumn, "Begin")) ||
      (first == 'E' && line::prefix_at(line, kMessageColumn, "End."))) {
    return TosserLine::kOther;
  }
  const Phrases found(line, marks);
  const bool is_summary =
      first == ' ' && line::prefix_at(line, kMessageColumn, "   ");
  if (found.mail != line::npos) {
    // An outbound packet alone; with an origin or a summary in the same
    // line, all are left to tosser_line, in its order.
    if (is_summary || found.orig != line::npos) return TosserLine::kOther;
    read_outbound(line, found, mail);
    return TosserLine::kOutbound;
  }
  if (found.orig != line::npos) {
    // A packet origin alone; with a summary in the same line, both are
    // left to tosser_line, in its order.
    if (is_summary) return TosserLine::kOther;
    origin = line::token(line.substr(found.orig + 5), ',');
    return TosserLine::kOrigin;
  }
  if (!is_summary) return TosserLine::kNothing;
  read_summary(line, found, tag_buffer, summary);
  return summary.has_toss || summary.has_sent || summary.has_dupe
             ? TosserLine::kSummary
             : TosserLine::kNothing;
}

void tosser_line(std::string_view line, ReaderState& state,
                 StatCounters& counters) {
  if (!line::prefix_at(line, columns::kBeforeTag, " SQSH ")) return;

  if (line::prefix_at(line, kMessageColumn, "Begin")) {
    state.has_orignode = false;
    state.orignode.clear();
    state.orignode_slot = -1;
    if (!state.firstflag) {
      state.firstflag = true;
      copy_date(counters.firstdate, line);
    }
    // Every run start, so that a part of what was read (a history's days)
    // knows its own first one.
    if (state.listener != nullptr) {
      state.listener->date(DateKind::kFirst,
                           line.substr(kDateColumn, kDateLength));
    }
  }
  PhraseMarks marks;
  marks.mark(line);
  const Phrases found(line, marks);
  if (found.orig != line::npos) {
    apply_origin(line::token(line.substr(found.orig + 5), ','), state);
  }
  if (found.mail != line::npos) {
    OutboundMail mail;
    read_outbound(line, found, mail);
    if (large_amount(mail.bytes)) before_large_counts(state);
    apply_outbound(mail, state, counters);
  }
  if (line::prefix_at(line, kMessageColumn, "   ")) {
    char tag_buffer[kMaxPiece];
    AreaSummary summary;
    read_summary(line, found, tag_buffer, summary);
    if (counts_large(summary)) before_large_counts(state);
    apply_summary(summary, state, counters);
  }
  if (line::prefix_at(line, kMessageColumn, "End.")) {
    copy_date(counters.lastdate, line);
    if (state.listener != nullptr) {
      state.listener->date(DateKind::kLast,
                           line.substr(kDateColumn, kDateLength));
    }
  }
}

}  // namespace vorlen

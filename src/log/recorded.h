#ifndef VORLEN_LOG_RECORDED_H_
#define VORLEN_LOG_RECORDED_H_

// What a history knows of the lines it recorded, so that a run reads of
// the logs only the lines not recorded before, whatever shape their files
// have now. A log's text (its bytes after gzip decompression) is cut into
// runs: a run begins at a tosser's run start ("Begin" of the tag SQSH) or,
// for the lines of a text before its first run start, at the text's first
// line. A run is known by the digest of its first line and, for a text
// that begins inside it, by the digest of its last recorded line and of
// the lines before that. Only digests and counts are kept, never a line.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorlen {

// The digest of a line: its bytes without the line end (a CR LF or an LF),
// so that a log converted between CR LF and LF is the same text. A line
// longer than kLineDigestBytes is known by its length, its first and its
// last kLineDigestBytes / 2 bytes.
constexpr std::size_t kLineDigestBytes = 256;
std::uint64_t line_digest(std::string_view line);

// The lines before a run's last recorded line whose digests it keeps, to
// tell which of several equal lines a text that begins inside the run
// begins after.
constexpr int kTailLines = 7;

// A run as the history knows it.
struct RecordedRun {
  std::int64_t id = 0;      // its key in the history; 0 for a new run
  std::uint64_t key = 0;    // the digest of its first line
  // Whether it began at the text's first line, not at a run start, and
  // whether that line had a stamp: only a run whose first line has one is
  // found by it (an empty line begins many texts).
  bool head = false;
  bool keyed = true;
  std::uint64_t lines = 0;  // its lines recorded, from its first
  std::uint64_t last = 0;   // the digest of its last recorded line
  // The digests of up to kTailLines lines before that, the nearest first.
  std::uint64_t tail[kTailLines] = {};
  int tail_count = 0;
};

// Where a text was last recorded to: a text whose first stamped line has
// the digest `key` was recorded through its byte `end` (just after a line
// end). The line ending there has the digest `last`, the lines before it
// `tail` (the nearest first), and it was the `lines`-th recorded line of
// the run of id `run`. A text that begins the same and holds those lines
// there again was recorded up to `end`: a daily run of a log that grows
// reads only what came after.
struct TextMark {
  std::uint64_t key = 0;
  std::uint64_t end = 0;
  std::uint64_t last = 0;
  std::uint64_t tail[kTailLines] = {};
  int tail_count = 0;
  std::int64_t run = 0;
  std::uint64_t lines = 0;
};

// A gzip file as the history knows it again without inflating it: its
// size and its last 8 bytes (the CRC-32 and the size of its text).
struct GzipMark {
  std::uint64_t size = 0;
  unsigned char trailer[8] = {};
};

// What the reader carries from one line to the next, kept at the end of a
// recording for the next one: the origin of the packet being tossed, the
// areas of the latest SqPrv "Processing" and tick "AREA: " lines, and the
// size of the latest file NEF received. So a run that ends between a
// packet's origin and its summaries, or between any two lines that belong
// together, loses nothing.
struct ReaderCarry {
  bool has_origin = false;
  std::string origin;
  std::string sqprv_area;
  std::string tick_area;
  std::int64_t nef_size = 0;
};

class RecordedRuns {
 public:
  virtual ~RecordedRuns() = default;

  // The run whose first line has the digest `key`.
  virtual std::optional<RecordedRun> run(std::uint64_t key) = 0;
  // The lines before a text's first run start recorded from a text whose
  // first line, without a stamp (the empty line before a run), has the
  // digest `key`: the longest of them.
  virtual std::optional<RecordedRun> unstamped_head(std::uint64_t key) = 0;
  // Whether a run that began at a text's first line, not at a run start,
  // has its first line's digest `key`: then run(key) gives it.
  virtual bool begins_a_run(std::uint64_t key) = 0;
  // Whether some run's last recorded line has the digest `last`; then
  // runs_ending() gives them.
  virtual bool ends_a_run(std::uint64_t last) = 0;
  // The runs whose last recorded line has the digest `last`.
  virtual std::vector<RecordedRun> runs_ending(std::uint64_t last) = 0;
  // Keeps `run` as recorded now (a new one, or one recorded further), in
  // the history's transaction; later calls in the run see it. Its id.
  virtual std::int64_t keep(const RecordedRun& run) = 0;
  // The run of id `id`.
  virtual std::optional<RecordedRun> run_with_id(std::int64_t /*id*/) {
    return std::nullopt;
  }
  // The mark of the texts whose first stamped line has the digest `key`,
  // and the note of a new one (in place of the one before).
  virtual std::optional<TextMark> text_mark(std::uint64_t /*key*/) {
    return std::nullopt;
  }
  virtual void keep_text_mark(const TextMark& /*mark*/) {}

  // Whether the gzip file `mark` was recorded to the end of its text, and
  // the note that it is.
  virtual bool gzip_recorded(const GzipMark& mark) = 0;
  virtual void keep_gzip(const GzipMark& mark) = 0;

  // For a history kept before runs were known by digest: how many bytes
  // of a text beginning with `head` (its first 4096 bytes, or all of a
  // shorter text) it recorded; 0 when it knows none.
  virtual std::uint64_t legacy_recorded(std::string_view /*head*/) {
    return 0;
  }
};

}  // namespace vorlen

#endif  // VORLEN_LOG_RECORDED_H_

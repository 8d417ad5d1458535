#ifndef VORLEN_LOG_RECORDED_H_
#define VORLEN_LOG_RECORDED_H_

// What a history knows of the texts of the logs it recorded, so that a run
// reads of each log only the part not recorded before. A log's text is its
// bytes after gzip decompression; a log continues a recorded text when it
// begins with the text's first bytes.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vorlen {

// Bytes of a text kept to know it again.
constexpr std::size_t kTextHead = 4096;

// A gzip file as the history knows it again without inflating it: its
// size and its last 8 bytes (the CRC-32 and the size of its text).
struct GzipMark {
  std::uint64_t size = 0;
  unsigned char trailer[8] = {};
};

class RecordedTexts {
 public:
  virtual ~RecordedTexts() = default;

  // A recorded text: its key in the history and how many of its bytes were
  // recorded.
  struct Text {
    std::int64_t id = 0;
    std::uint64_t recorded = 0;
  };

  // The text that a log beginning with `head` (its first kTextHead bytes,
  // or all of a shorter log) continues: of the texts whose kept first
  // bytes begin `head`, the one recorded furthest; nullopt for a new text.
  virtual std::optional<Text> continued(std::string_view head) = 0;

  // Whether the gzip file `mark` was recorded to the end of its text.
  virtual bool gzip_recorded(const GzipMark& mark) = 0;

  // The text of a log, beginning with `head`, is recorded up to byte
  // `recorded` now. `text` is what continued() gave for it (nullopt: a new
  // text). `gzip` names the gzip file when the text was read to its end
  // from one. Returns the text's key; the change is part of the run's
  // transaction, and later calls of continued() in the run see it.
  virtual std::int64_t advance(const std::optional<Text>& text,
                               std::string_view head, std::uint64_t recorded,
                               const std::optional<GzipMark>& gzip) = 0;
};

}  // namespace vorlen

#endif  // VORLEN_LOG_RECORDED_H_

#include "log/readlog.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <string.h>

#include "base/bytes.h"
#include "base/fatal.h"
#include "base/processors.h"
#include "log/columns.h"
#include "log/handlers.h"
#include "log/line.h"
#include "log/pieces.h"
#include "time/time.h"

namespace vorlen {

namespace {

// The log is read in chunks of whole pieces. A chunk is read, its pieces
// cut and its summary lines read by any of the threads, one reading at a
// time and the cutting of several chunks at once; what a chunk adds to the
// tables and counters is then applied by the thread that called readlog,
// chunk after chunk in the order of the log, so slot numbers, counts and
// the first fatal message are the same as for one pass over the log.
//
// Chunks are small: a page of memory touched for the first time costs
// about as much as reading a few kilobytes, and a short log should not
// pay for more than it reads.
//
// The helper threads pay for their start and the memory of the other
// slots only on a log of more than a few megabytes: the first kChunksAlone
// chunks are read, cut and applied one after the other in the first slot,
// and the helpers start when the log goes on past them. Cutting takes
// about four fifths of a plain reading's work, so up to three helpers cut
// beside the calling thread: on the 1 GiB benchmark log a plain run took
// 0.42 s with one and 0.27 s with three. A fourth gained nothing, and the
// calling thread, which applies every chunk, then waited on the helpers'
// wake-ups instead.
#if defined(VORLEN_SMALL_CHUNKS)
// The fuzzing build: chunks of 1 KiB and every helper from the second
// chunk on, whatever the processors, so that short inputs cross many chunk
// edges on several threads.
constexpr std::size_t kChunkSize = 1024;
constexpr std::size_t kChunksAlone = 1;
constexpr bool kEveryHelper = true;
#else
constexpr std::size_t kChunkSize = 64 * 1024;
constexpr std::size_t kChunksAlone = 32;
constexpr bool kEveryHelper = false;
#endif
constexpr int kMostHelpers = 3;
// The slots: two for each helper and two more, room for a chunk being
// applied, one being read and those being cut, and for the helpers to read
// on ahead. With six for three helpers, they waited for room (0.33 s for
// the plain run above); with four for one helper, a reading stays within
// less memory.
constexpr std::size_t slots_for(std::size_t helpers) { return 2 + 2 * helpers; }
constexpr std::size_t kSlots = slots_for(kMostHelpers);

// Every handler needs the line to reach past its tag at columns 17 to 21,
// so a piece that can count takes at least this many bytes of the chunk.
constexpr std::size_t kShortestCountingPiece = columns::kMessage - 1;
constexpr std::size_t kMaxCountingEvents =
    kChunkSize / kShortestCountingPiece + 1;
// A problem line reaches column 17, and a piece gives one event at most.
constexpr std::size_t kShortestProblemPiece = columns::kBeforeTag + 1;
constexpr std::size_t kMaxEvents = kChunkSize / kShortestProblemPiece + 1;
// An event keeps only slots that find gave, which are below the capacity.
static_assert(kAreaCapacity <= INT16_MAX && kNodeCapacity <= INT16_MAX,
              "a slot fits an event");

// What one piece of a chunk adds, kept small: the chunks are handed from
// one processor to the other. A summary line already read is its tag in
// Slot::tags and its numbers in Slot::numbers; the origin named by a
// packet line, or the node of an outbound packet (its size in
// Slot::numbers), is its text in Slot::data; any other line that may count
// is its text in Slot::data, for the handlers.
struct Event {
  std::uint32_t offset;  // of the tag or of the text
  std::uint32_t hash;    // name_hash of the tag
  // The tag's slots in aree and areedup when it was there when the chunk
  // was cut, or -1; for a packet origin, its slot in nodi in area_slot.
  std::int16_t area_slot;
  std::int16_t dupe_slot;
  std::uint8_t length;  // of the tag or of the text (at most kMaxPiece)
  std::uint8_t flags;   // the kind of event, or a summary's phrases
};
constexpr std::uint8_t kLineEvent = 1;
constexpr std::uint8_t kOriginEvent = 16;
constexpr std::uint8_t kOutboundEvent = 32;
constexpr std::uint8_t kHasToss = 2;
constexpr std::uint8_t kHasSent = 4;
constexpr std::uint8_t kHasDupe = 8;
constexpr std::uint8_t kProblemEvent = 64;

// A stamped piece whose day and hour differ from the stamped piece before
// it in the chunk (or the first of the chunk), noted only for a reading
// with a listener: the time changes before event `before_event`.
struct TimeMark {
  std::uint32_t before_event;
  std::uint32_t offset;  // of the piece in Slot::data
};
// A stamped piece's text reaches past its stamp.
constexpr std::size_t kMaxTimeMarks = kChunkSize / kStampEnd + 1;

enum class SlotState { kFree, kReading, kParsing, kParsed };

struct Slot {
  // The bytes read: [0, pieces) are whole pieces, the rest carries over to
  // the next chunk.
  char data[kChunkSize];
  std::size_t size = 0;
  std::size_t pieces = 0;
  // The upper-cased tags of the summaries: never more bytes than the lines
  // they come from.
  char tags[kChunkSize];
  Event events[kMaxEvents];
  std::size_t event_count = 0;
  // At most three a counting event.
  std::int64_t numbers[3 * kMaxCountingEvents];
  // For a reading with a listener: the times of the pieces, and where the
  // chunk lies, as the times need it (the number of the log in the
  // reading, and the offset in it of data[0]).
  TimeMark times[kMaxTimeMarks];
  std::size_t time_count = 0;
  std::size_t log = 0;
  std::uint64_t base = 0;
  SlotState state = SlotState::kFree;
};

// The chunks in flight, in the readers' space of the run's memory. Memory
// use is fixed, whatever the size of the log.
struct Slots {
  Slot slot[kSlots];
};
static_assert(sizeof(Slots) <= kReadSpace, "the slots fit the read space");
Slots* slots = nullptr;

// Whether this process may run on more than one processor. On one, a
// helper would only take turns with the thread it helps, and each of them
// would spin away its time slice waiting for the other.
bool several_processors() { return processors() > 1; }

// What parse_chunk notes of a chunk, written into its slot: the events, the
// summaries' tags and numbers, and the time marks. Every call is inlined
// into parse_chunk, so the cursors stay in registers.
class ChunkNotes {
 public:
  // With `times`, the times of the pieces are noted (time() below).
  ChunkNotes(Slot& slot, bool times)
      : slot_(slot),
        tags_(slot.tags),
        event_(slot.events),
        number_(slot.numbers),
        time_(slot.times),
        times_(times) {}

  // Where the next summary's tag is upper-cased: its place in Slot::tags.
  char* tag_buffer() const { return tags_; }

  // The time of the piece whose text, at c, reaches past its stamp: noted
  // when its day and hour (columns 2 to 10) differ from the last noted.
  [[gnu::always_inline]] void time(const char* c) {
    if (!times_) return;
    if (has_hour_ && load8(c + 2) == hour_head_ && c[10] == hour_tail_) return;
    if (!read_stamp(std::string_view(c, kStampEnd))) return;
    has_hour_ = true;
    hour_head_ = load8(c + 2);
    hour_tail_ = c[10];
    time_->before_event = static_cast<std::uint32_t>(event_ - slot_.events);
    time_->offset = static_cast<std::uint32_t>(c - slot_.data);
    ++time_;
  }

  // A summary read, its tag in tag_buffer() or as it stands in the line.
  [[gnu::always_inline]] void summary(const AreaSummary& summary) {
    const std::string_view tag = summary.tag;
    // A tag with no lower-case letter, or too long for any table, comes
    // back as it stands in the line; the event keeps a copy.
    if (!tag.empty() && tag.data() != tags_) {
      std::memcpy(tags_, tag.data(), tag.size());
    }
    event_->offset = static_cast<std::uint32_t>(tags_ - slot_.tags);
    event_->hash = summary.tag_hash;
    // A tag already entered needs no lookup when applied: its slot never
    // changes. A new one is entered then, in the order of the log. Looking
    // the tags up here, on either thread, saves 13% of a 1 GiB run.
    event_->area_slot = -1;
    event_->dupe_slot = -1;
    if (!tag.empty()) {
      if (summary.has_toss || summary.has_sent) {
        event_->area_slot =
            static_cast<std::int16_t>(aree.find(tag, summary.tag_hash));
      }
      if (summary.has_dupe) {
        event_->dupe_slot =
            static_cast<std::int16_t>(areedup.find(tag, summary.tag_hash));
      }
    }
    event_->length = static_cast<std::uint8_t>(tag.size());
    tags_ += tag.size();
    // The numbers of "(Toss=" and "Sent=" always, 0 when absent, to spare
    // a hard-to-guess test; the rare "Dupe=" only when there.
    event_->flags =
        static_cast<std::uint8_t>((summary.has_toss ? kHasToss : 0) |
                                  (summary.has_sent ? kHasSent : 0) |
                                  (summary.has_dupe ? kHasDupe : 0));
    number_[0] = summary.toss;
    number_[1] = summary.sent;
    number_ += 2;
    if (summary.has_dupe) *number_++ = summary.dupe;
    ++event_;
  }

  // An outbound packet, its node in the chunk's bytes.
  [[gnu::always_inline]] void outbound(const OutboundMail& mail) {
    event_->offset = static_cast<std::uint32_t>(mail.node.data() - slot_.data);
    event_->length = static_cast<std::uint8_t>(mail.node.size());
    event_->flags = kOutboundEvent;
    *number_++ = mail.bytes;
    ++event_;
  }

  // A packet origin, in the chunk's bytes.
  [[gnu::always_inline]] void origin(std::string_view origin) {
    event_->offset = static_cast<std::uint32_t>(origin.data() - slot_.data);
    event_->length = static_cast<std::uint8_t>(origin.size());
    event_->flags = kOriginEvent;
    // The node's slot, when it is in nodi already: the summaries of the
    // packet then need no lookup when applied.
    event_->area_slot =
        origin.size() < static_cast<std::size_t>(kNodeWidth)
            ? static_cast<std::int16_t>(nodi.find(origin, name_hash(origin)))
            : std::int16_t{-1};
    ++event_;
  }

  // A line for the handlers, in the chunk's bytes; `flags` says whether it
  // is a problem line too.
  [[gnu::always_inline]] void line(std::string_view line, std::uint8_t flags) {
    event_->offset = static_cast<std::uint32_t>(line.data() - slot_.data);
    event_->length = static_cast<std::uint8_t>(line.size());
    event_->flags = flags;
    ++event_;
  }

  // Sets the counts of what was noted in the slot.
  void finish() {
    slot_.event_count = static_cast<std::size_t>(event_ - slot_.events);
    slot_.time_count = static_cast<std::size_t>(time_ - slot_.times);
  }

 private:
  Slot& slot_;
  char* tags_;
  Event* event_;
  std::int64_t* number_;
  TimeMark* time_;
  const bool times_;  // the listener needs the times of the changes
  // The day and hour of the last stamped piece noted.
  bool has_hour_ = false;
  std::uint64_t hour_head_ = 0;
  char hour_tail_ = 0;
};

// Notes what a piece cut from a chunk may count: the tosser's lines read
// here, the other tools' lines (which never carry the tosser's tag) for
// the handlers; with kListened, also its time and, for a problem line,
// the line itself.
template <bool kListened>
[[gnu::always_inline]] inline void note_piece(std::string_view line,
                                              const PhraseMarks& marks,
                                              AreaSummary& summary,
                                              ChunkNotes& notes) {
  if constexpr (kListened) {
    if (line.size() >= kStampEnd) notes.time(line.data());
    if (is_problem_line(line)) {
      // Whatever else the line counts is counted by the handlers.
      notes.line(line, kLineEvent | kProblemEvent);
      return;
    }
  }
  if (line.size() < kShortestCountingPiece ||
      (line[columns::kTool] != 'S' && line[columns::kTool] != 'T' &&
       line[columns::kTool] != 'N')) {
    return;
  }
  std::string_view origin;
  OutboundMail mail;
  const TosserLine kind =
      line::prefix_at(line, columns::kBeforeTag, " SQSH ")
          ? read_tosser_line(line, marks, summary, origin, mail,
                             notes.tag_buffer())
          : TosserLine::kOther;
  if (kind == TosserLine::kNothing) return;
  if (kind == TosserLine::kOutbound) {
    if (!mail.node.empty()) notes.outbound(mail);  // else it adds nothing
    return;
  }
  if (kind == TosserLine::kOrigin) {
    notes.origin(origin);
    return;
  }
  if (kind == TosserLine::kSummary) {
    notes.summary(summary);
    return;
  }
  notes.line(line, kLineEvent);
}

// Cuts the pieces of a chunk and notes those that may count; for a
// reading with a listener (`kListened`), also the problem lines and, when
// it needs the `times`, the stamped pieces where the day or the hour
// changes. Reads only the chunk's
// bytes and the area tables (through find, which may run while the
// applying thread enters names), and writes only the chunk's tags, events,
// numbers and times.
template <bool kListened>
void parse_chunk(Slot& slot, bool times) {
  const char* p = slot.data;
  std::size_t left = slot.pieces;
  ChunkNotes notes(slot, kListened && times);
  PhraseMarks marks;
  AreaSummary summary;
  while (left > 0) {
    // Most lines are summaries, read straight from the bytes; a problem
    // line is looked at whole below.
    const std::size_t plain =
        kListened && *p == '!'
            ? 0
            : read_plain_summary(p, left, summary, notes.tag_buffer());
    if (plain > 0) {
      // The piece's text reaches past column 26.
      if constexpr (kListened) notes.time(p);
      p += plain;
      left -= plain;
      if (summary.has_toss || summary.has_sent || summary.has_dupe) {
        notes.summary(summary);
      }
      continue;
    }
    PieceText piece;
    const std::size_t taken = cut_piece(p, left, piece, marks);
    p += taken;
    left -= taken;
    note_piece<kListened>(piece.text, marks, summary, notes);
  }
  notes.finish();
}

// The times of a reading with a listener: the time of the pieces applied,
// told to the listener when it changes.
class ReadingClock {
 public:
  explicit ReadingClock(PendingChanges& listener)
      : listener_(listener), clock_(local_year(std::time(nullptr))) {}

  // The stamped piece of time mark `mark` of `slot`.
  void piece(const Slot& slot, const TimeMark& mark, const LogSource& source) {
    if (slot.log != log_) {
      log_ = slot.log;
      clock_.start_file(&source.years(slot.log), source.year_guess(slot.log));
    }
    const std::optional<Stamp> stamp =
        read_stamp(std::string_view(slot.data + mark.offset, kStampEnd));
    const PieceTime t = clock_.at(slot.base + mark.offset, *stamp);
    if (!(t == told_)) {
      told_ = t;
      changes_since_told_ = 0;
      listener_.time(t);
    }
  }

  // Whether the `events` of a chunk about to be applied take the changes
  // since the time told last past kLongStretch; they are counted from
  // there on.
  bool long_stretch(std::size_t events) {
    changes_since_told_ += static_cast<std::int64_t>(events) * kMostChanges;
    if (changes_since_told_ <= kLongStretch) return false;
    changes_since_told_ = static_cast<std::int64_t>(events) * kMostChanges;
    return true;
  }

  void start(const LogSource& source) {
    log_ = 0;
    clock_.start_file(&source.years(0), source.year_guess(0));
  }

  // Whether no year guessed has proved wrong so far.
  bool confirmed() const { return clock_.confirmed(); }
  // The reading is done: whether the years of its stamps were those found
  // from each log's end (PieceClock::confirmed).
  YearsFound years_found() {
    clock_.end_file();
    return {clock_.confirmed(), clock_.year_shift()};
  }

 private:
  // The changes an event makes at most: a line's packet origin, outbound
  // packet and summary, each of those changing a few counters.
  static constexpr std::int64_t kMostChanges = 8;
  PendingChanges& listener_;
  PieceClock clock_;
  std::size_t log_ = 0;
  PieceTime told_;
  std::int64_t changes_since_told_ = 0;
};

// The summary of a summary event of `slot`, its numbers at `number`, which
// is moved past them.
[[gnu::always_inline]] inline AreaSummary summary_of(
    const Slot& slot, const Event& event, const std::int64_t*& number) {
  AreaSummary summary;
  summary.tag = std::string_view(slot.tags + event.offset, event.length);
  summary.tag_hash = event.hash;
  summary.area_slot = event.area_slot;
  summary.dupe_slot = event.dupe_slot;
  summary.has_toss = (event.flags & kHasToss) != 0;
  summary.has_sent = (event.flags & kHasSent) != 0;
  summary.has_dupe = (event.flags & kHasDupe) != 0;
  summary.toss = number[0];
  summary.sent = number[1];
  number += 2;
  if (summary.has_dupe) summary.dupe = *number++;
  return summary;
}

// Applies what a chunk adds, in the order of its pieces; with kListened,
// tells the clock the times of its pieces and hands its problem lines to
// the listener too, and then the chunk's changes gathered in `pending`.
template <bool kListened>
void apply_chunk(const Slot& slot, ReaderState& state, StatCounters& counters,
                 ReadingClock* clock, PendingChanges* pending,
                 const LogSource& source) {
  const std::int64_t* number = slot.numbers;
  const TimeMark* time = slot.times;
  const TimeMark* const times_end = slot.times + slot.time_count;
  if constexpr (kListened) {
    if (clock->long_stretch(slot.event_count)) {
      before_large_counts(state);
    }
  }
  // Tells the clock the times of the pieces before event `limit`; the
  // listener may then ask for the counts, or no longer.
  const auto tell_times = [&](std::size_t limit) {
    if (time == times_end || time->before_event > limit) return;
    do {
      clock->piece(slot, *time++, source);
    } while (time != times_end && time->before_event <= limit);
    ask_for_counts(state);
  };
  for (std::size_t i = 0; i < slot.event_count; ++i) {
    if constexpr (kListened) tell_times(i);
    const Event& event = slot.events[i];
    if (event.flags & kLineEvent) {
      const std::string_view line(slot.data + event.offset, event.length);
      if constexpr (kListened) {
        if (event.flags & kProblemEvent) state.listener->problem(line);
      }
      examine_piece(PieceText{line, false}, state, counters);
      continue;
    }
    if (event.flags & kOriginEvent) {
      apply_origin(std::string_view(slot.data + event.offset, event.length),
                   state, event.area_slot);
      continue;
    }
    if (event.flags & kOutboundEvent) {
      OutboundMail mail;
      mail.node = std::string_view(slot.data + event.offset, event.length);
      mail.bytes = *number++;
      if constexpr (kListened) {
        if (large_amount(mail.bytes)) {
          before_large_counts(state);
        }
      }
      apply_outbound(mail, state, counters);
      continue;
    }
    const AreaSummary summary = summary_of(slot, event, number);
    if constexpr (kListened) {
      if (counts_large(summary)) {
        before_large_counts(state);
      }
    }
    apply_summary(summary, state, counters);
  }
  if constexpr (kListened) {
    // The pieces after the last event set the time of the next chunk's.
    tell_times(SIZE_MAX);
    pending->flush();
  }
}

// Where the whole pieces of the bytes read end. After a '\n' a new piece
// always begins. Bytes without any '\n' belong to one long line that begins
// a piece at their start, and are cut every kMaxPiece bytes; the last such
// piece waits for the bytes after it, which decide whether a CR LF ends it.
std::size_t whole_pieces(const char* data, std::size_t size, bool at_end) {
  if (at_end) return size;
  const void* newline = ::memrchr(data, '\n', size);
  if (newline != nullptr) {
    return static_cast<std::size_t>(static_cast<const char*>(newline) - data) +
           1;
  }
  const std::size_t cuts = size / kMaxPiece;
  return cuts > 1 ? (cuts - 1) * kMaxPiece : 0;
}

// Whether the whole lines of `size` bytes at `data` hold one of the
// tosser's form.
bool holds_tosser_line(const char* data, std::size_t size) {
  const char* p = data;
  const char* const end = data + size;
  while (p < end) {
    const auto* newline = static_cast<const char*>(
        std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
    const char* const line_end = newline != nullptr ? newline : end;
    if (tosser_form(
            std::string_view(p, static_cast<std::size_t>(line_end - p)))) {
      return true;
    }
    if (newline == nullptr) break;
    p = newline + 1;
  }
  return false;
}

// Fills the chunks from the logs of a source, one log after the other.
// Only one thread fills a chunk at a time.
class ChunkFiller {
 public:
  ChunkFiller(LogSource& source, ReadingWatch* watch)
      : source_(source), watch_(watch) {}

  // Fills `slot` with the bytes the chunk `before` left over and as many
  // more of the current log as fit, then marks where its whole pieces end;
  // true at the end of the last log or after a failure, which sets
  // `failed`. A log ends its last piece: the chunk that reaches its end
  // leaves nothing over, and the next log starts the next chunk. The chunk
  // before is still in its slot (a slot is reused only after the slots of
  // the chunks after it, or, while one thread works alone, for the very
  // next chunk), and its cutting does not touch the bytes left over.
  bool fill(Slot& slot, const Slot* before, bool& failed) {
    std::size_t size = 0;
    if (before != nullptr) {
      size = before->size - before->pieces;
      if (size > 0) {
        std::memmove(slot.data, before->data + before->pieces, size);
      }
    }
    slot.log = log_;
    bool log_end = false;
    while (size < kChunkSize) {
      const std::ptrdiff_t n =
          source_.read(slot.data + size, kChunkSize - size);
      if (n <= 0) {
        log_end = true;
        failed = n < 0;
        break;
      }
      size += static_cast<std::size_t>(n);
    }
    slot.size = size;
    slot.base = source_.offset() - size;
    slot.pieces = whole_pieces(slot.data, size, log_end);
    if (watch_ != nullptr) watch(slot, log_end && !failed);
    if (!log_end) return false;
    if (failed) return true;
    if (source_.next_log()) {
      ++log_;
      log_start_ = true;
      return false;
    }
    failed = source_.failed();
    return true;
  }

  // Tells the watch of the chunk read into `slot`, and at the end of a log
  // read from its start whether it held no line of the tosser's form. A
  // chunk's whole pieces begin a line or go on with a line longer than
  // any the tosser writes, so each line is looked at once, until one is
  // found in the log.
  void watch(const Slot& slot, bool log_end) {
    if (log_start_) {
      log_start_ = false;
      from_start_ = slot.base == 0;
      any_bytes_ = false;
      tosser_line_ = false;
    }
    if (from_start_ && !tosser_line_ && slot.pieces > 0) {
      any_bytes_ = true;
      tosser_line_ = holds_tosser_line(slot.data, slot.pieces);
    }
    watch_->chunk_read(source_);
    if (log_end && from_start_ && any_bytes_ && !tosser_line_) {
      watch_->no_tosser_line(source_.logs()[source_.current()]);
    }
  }

 private:
  LogSource& source_;
  ReadingWatch* const watch_;
  // The number of the log being read in the reading.
  std::size_t log_ = 0;
  // For the watch: the next chunk is the first of its log; the log is read
  // from the start of its text; bytes of it were read; one of its lines
  // has the tosser's form.
  bool log_start_ = true;
  bool from_start_ = false;
  bool any_bytes_ = false;
  bool tosser_line_ = false;
};

// Reads the log into the chunks and applies them in order. Every thread
// (once the helpers have started) reads chunks, one at a time and in
// order, and cuts each one it reads; the calling thread alone applies
// them, and reads one only when it has none to apply.
class ChunkReader {
 public:
  ChunkReader(LogSource& source, StatCounters& counters,
              ChangeListener* listener, ReadingWatch* watch)
      : source_(source), counters_(counters), filler_(source, watch) {
    if (listener != nullptr) {
      pending_.emplace(*listener);
      state_.listener = &*pending_;
      state_.gatherer = &*pending_;
      state_.totals = pending_->take_totals();
      ask_for_counts(state_);
      clock_.emplace(*pending_);
      clock_->start(source);
    }
    // Each run starts with free slots; the bytes of the space before are
    // of no concern, as every slot is filled before it is read.
    slots = new (run_memory.read_space) Slots;
  }

  ~ChunkReader() {
    if (!helpers_.empty()) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
      }
      readable_.notify_all();
      for (std::thread& helper : helpers_) helper.join();
    }
  }

  ChunkReader(const ChunkReader&) = delete;
  ChunkReader& operator=(const ChunkReader&) = delete;

  ReaderState& state() { return state_; }
  YearsFound years_found() {
    return clock_ ? clock_->years_found() : YearsFound{};
  }

  // Reads and applies the whole log; true when a log could not be opened
  // or read to its end (the source tells why), after the bytes read before
  // have been applied.
  bool run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      if (read_ == kChunksAlone && !input_done_ && !helper_asked_) {
        start_helper();
      }
      if (apply_oldest(lock)) {
        // Years guessed and proved wrong: the rest need not be read.
        if (clock_ && !clock_->confirmed()) break;
        continue;
      }
      if (input_done_ && applied_ == read_ && !reading_) break;
      if (read_and_cut(lock)) continue;
      cut_.wait(lock);
    }
    if (pending_) pending_->reading_end();
    return failed_;
  }

 private:
  // Starts the helpers, once the log goes on past the chunks read alone:
  // one for each other processor, up to kMostHelpers.
  void start_helper() {
    helper_asked_ = true;
    if (!kEveryHelper && !several_processors()) return;
    const int wanted =
        kEveryHelper
            ? kMostHelpers
            : std::clamp(static_cast<int>(processors()) - 1, 1, kMostHelpers);
    try {
      for (int i = 0; i < wanted; ++i) {
        helpers_.emplace_back([this] { help(); });
      }
    } catch (const std::system_error&) {
      // No more threads: those started go on with all the work.
    }
    // The helpers wait for the lock this thread holds, so none has read
    // a chunk yet.
    slots_used_ = slots_for(helpers_.size());
  }

  // Applies the oldest chunk not applied, when it has been cut; false when
  // there was nothing to apply. Called and returns with the lock held.
  bool apply_oldest(std::unique_lock<std::mutex>& lock) {
    Slot& oldest = slot_of(applied_);
    if (applied_ == read_ || oldest.state != SlotState::kParsed) return false;
    lock.unlock();
    apply(oldest);
    lock.lock();
    oldest.state = SlotState::kFree;
    ++applied_;
    // The helpers wait while every slot is taken; they are woken once half
    // the slots are free, to read on for a while, and not for each slot.
    if (read_ - applied_ <= slots_used_ / 2) wake_reader();
    return true;
  }

  // The slot of chunk n. Alone, this thread reads every chunk into the
  // first slot, and touches none of the others' memory.
  Slot& slot_of(std::size_t n) const {
    const bool alone = n < kChunksAlone || helpers_.empty();
    return slots->slot[alone ? 0 : n % slots_used_];
  }

  // Wakes a helper when the next chunk can be read. Called with the lock
  // held.
  void wake_reader() {
    if (!input_done_ && !reading_ && slot_of(read_).state == SlotState::kFree) {
      readable_.notify_one();
    }
  }

  // The helper thread.
  void help() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop_) {
      if (!read_and_cut(lock)) readable_.wait(lock);
    }
  }

  // Reads the next chunk and cuts it, when no other thread is reading and
  // its slot is free; false when there was nothing to do. Called and
  // returns with the lock held.
  bool read_and_cut(std::unique_lock<std::mutex>& lock) {
    if (input_done_ || reading_) return false;
    Slot& slot = slot_of(read_);
    if (slot.state != SlotState::kFree) return false;
    reading_ = true;
    slot.state = SlotState::kReading;
    const Slot* before = read_ > 0 ? &slot_of(read_ - 1) : nullptr;
    lock.unlock();
    bool failed = false;
    const bool at_end = filler_.fill(slot, before, failed);
    lock.lock();
    reading_ = false;
    input_done_ = at_end;
    if (failed) failed_ = true;
    ++read_;
    slot.state = SlotState::kParsing;
    wake_reader();  // the next chunk may be read now
    lock.unlock();
    parse(slot);
    lock.lock();
    slot.state = SlotState::kParsed;
    cut_.notify_one();
    return true;
  }

  // Cuts a chunk, and applies one, by the code for a reading with or
  // without a listener, so the plain reading runs the code it always ran.
  void parse(Slot& slot) {
    if (clock_) {
      parse_chunk<true>(slot, state_.listener->needs_times());
    } else {
      parse_chunk<false>(slot, false);
    }
  }
  void apply(const Slot& slot) {
    if (clock_) {
      apply_chunk<true>(slot, state_, counters_, &*clock_, &*pending_, source_);
    } else {
      apply_chunk<false>(slot, state_, counters_, nullptr, nullptr, source_);
    }
  }

  LogSource& source_;
  StatCounters& counters_;
  ReaderState state_;
  // With a listener: its changes on their way, and the times of the pieces.
  std::optional<PendingChanges> pending_;
  std::optional<ReadingClock> clock_;
  // Only the thread that reads touches it.
  ChunkFiller filler_;

  std::mutex mutex_;
  // The calling thread waits for a chunk cut (or for room to read one),
  // the helpers for room to read one.
  std::condition_variable cut_;
  std::condition_variable readable_;
  std::vector<std::thread> helpers_;
  // The slots taken in turn once the helpers have started.
  std::size_t slots_used_ = kSlots;
  // Whether the helpers were started, or found of no use, once already.
  bool helper_asked_ = false;
  // Chunk numbers: chunks below applied_ are done, and those from applied_
  // to read_ - 1 are in their slots. Reading (reading_) happens outside the
  // lock, and only one thread reads at a time.
  std::size_t read_ = 0;
  std::size_t applied_ = 0;
  bool reading_ = false;
  bool input_done_ = false;
  bool failed_ = false;
  bool stop_ = false;
};

}  // namespace

void examine_piece(std::string_view piece, ReaderState& state,
                   StatCounters& counters) {
  examine_piece(piece_text(piece), state, counters);
}

void examine_piece(const PieceText& text, ReaderState& state,
                   StatCounters& counters) {
  if (text.length() < 3) return;
  // Every handler tests its own tag at column 17; the first letter of the
  // tag spares the handlers that cannot match.
  const std::string_view line = text.text;
  if (line.size() <= columns::kTool) return;
  switch (line[columns::kTool]) {
    case 'S':
      tosser_line(line, state, counters);
      sqprv_line(line, state, counters);
      break;
    case 'T':
      tick_line(line, state, counters);
      break;
    case 'N':
      nef_line(line, state, counters);
      break;
    default:
      break;
  }
}

bool tosser_form(std::string_view line) {
  constexpr std::size_t kTagEnd = columns::kTool + columns::kToolLength;
  if (line.size() <= kTagEnd) return false;
  const auto capital = [](char c) { return c >= 'A' && c <= 'Z'; };
  if (line[columns::kMark] < ' ' || line[columns::kMark] > '~' ||
      line[1] != ' ' || line[columns::kBeforeTag] != ' ') {
    return false;
  }
  for (std::size_t i = columns::kTool; i < kTagEnd - 1; ++i) {
    if (!capital(line[i])) return false;
  }
  // Three capitals and a blank (" NEF "), or four and a blank.
  const char last = line[kTagEnd - 1];
  if (!(last == ' ' || (capital(last) && line[kTagEnd] == ' '))) return false;
  return read_stamp(line).has_value();
}

bool is_problem_line(std::string_view text) {
  return text.size() >= kShortestProblemPiece && text[0] == '!' &&
         text[kStampEnd] == ' ' && read_stamp(text).has_value();
}

YearsFound readlog(LogSource& source, StatCounters& counters,
                   ChangeListener* listener, ReaderCarry* carry,
                   ReadingWatch* watch) {
  if (!source.next_log()) {
    if (watch != nullptr) watch->done(true);
    if (source.failed()) fatal(source.failure());
    return {};
  }
  bool failed;
  YearsFound found;
  {
    ChunkReader reader(source, counters, listener, watch);
    ReaderState& state = reader.state();
    if (carry != nullptr) {
      state.has_orignode = carry->has_origin;
      state.orignode.assign(carry->origin);
      state.sqprivarea.assign(carry->sqprv_area);
      state.tickarea.assign(carry->tick_area);
      state.nefsize = carry->nef_size;
    }
    failed = reader.run();
    found = reader.years_found();
    if (carry != nullptr) {
      carry->has_origin = state.has_orignode;
      // A node found in nodi beforehand is known by its slot alone.
      carry->origin.assign(state.orignode_slot >= 0
                               ? name_in(Table::kNodi, state.orignode_slot)
                               : state.orignode.view());
      carry->sqprv_area.assign(state.sqprivarea.view());
      carry->tick_area.assign(state.tickarea.view());
      carry->nef_size = state.nefsize;
    }
  }
  if (watch != nullptr) watch->done(found.confirmed || failed);
  if (failed) fatal(source.failure());
  return found;
}

void readlog(const char* path, StatCounters& counters) {
  LogSource source =
      open_logs({path}, Period{}, std::time(nullptr), PathInMessages::kNo);
  readlog(source, counters);
}

}  // namespace vorlen

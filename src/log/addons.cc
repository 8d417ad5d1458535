// The companion tools' lines: SqPrv (" SQPV "), the tick file processor
// (" TICK ") and NEF (" NEF "). Their names are entered exactly as the line
// gives them, with no case folding.

#include "log/columns.h"
#include "log/handlers.h"
#include "log/line.h"

namespace vorlen {

namespace {

// Turns the log lines of three companion tools into counts and flags. Each handler passes over
// lines without its tool's tag, raises the tool's flag, then matches the message's first word at a
// fixed column. What one line tells is often needed by a later one: an area named first and
// counted afterwards, or a received file's size used when it is sent on. ReaderState carries this
// between calls, so the lines must come in log order.
constexpr std::size_t kTagColumn = columns::kBeforeTag;
constexpr std::size_t kMessageColumn = columns::kMessage;

// One file received by NEF: area, file name and size as blank-separated
// tokens of `text`.
void nef_received(std::string_view text, ReaderState& state,
                  StatCounters& counters) {
  const std::string_view area = line::token(text, ' ', 0);
  const std::int64_t size = line::read_number(line::token(text, ' ', 2));
  // Without an area no name is entered and nothing is counted, but the size below is still
  // remembered.
  if (!area.empty()) {
    const int slot = insnef(area);
    add_change(state, counters, Counter::kNefRcvFiles, slot, 1);
    add_change(state, counters, Counter::kNefRcvBytes, slot, size);
  }
  // Replaced, not summed: after files of 100 and 200 bytes, a "Sent-to " line counts 200.
  state.nefsize = size;
}

}  // namespace

void sqprv_line(std::string_view line, ReaderState& state,
                StatCounters& counters) {
  if (!line::prefix_at(line, kTagColumn, " SQPV ")) return;
  // Any line with the tag raises the flag, even one whose message is not counted below.
  raise_flag(state, sqprivflag, Flag::kSqprv);

  if (line::prefix_at(line, kMessageColumn, "Processing")) {
    // The area is the rest of the line from column 39, at most 49 bytes.
    state.sqprivarea.assign(line::from(line, 39));
  }
  // The public figure starts at column 31, after the eight characters of "Public: " from column
  // 23.
  if (line::prefix_at(line, kMessageColumn, "Public:")) {
    const std::int64_t public_toss = line::read_number(line::from(line, 31));
    std::int64_t public_sent = 0;
    std::int64_t private_toss = 0;
    std::int64_t private_sent = 0;
    // The two "sent " figures are told apart by order alone: the first is public, the second
    // private. One that is missing stays 0.
    const std::size_t sent = line.find("sent ");
    if (sent != line::npos) {
      public_sent = line::read_number(line::token(line.substr(sent + 5), ','));
      const std::size_t second = line.find("sent ", sent + 1);
      if (second != line::npos) {
        private_sent =
            line::read_number(line::token(line.substr(second + 5), ','));
      }
    }
    const std::size_t priv = line.find("Private:");
    if (priv != line::npos) {
      private_toss =
          line::read_number(line::token(line::from(line, priv + 9), ','));
    }
    // The figures do not name their area; without an earlier "Processing" line they are dropped.
    if (!state.sqprivarea.empty()) {
      const int slot = inserisci(state.sqprivarea.view());
      add_change(state, counters, Counter::kPubToss, slot, public_toss);
      add_change(state, counters, Counter::kPubScan, slot, public_sent);
      add_change(state, counters, Counter::kPrivToss, slot, private_toss);
      add_change(state, counters, Counter::kPrivScan, slot, private_sent);
    }
  }
}

void tick_line(std::string_view line, ReaderState& state,
               StatCounters& counters) {
  if (!line::prefix_at(line, kTagColumn, " TICK ")) return;
  raise_flag(state, tickflag, Flag::kTick);

  // The name starts at column 29, after the six characters of "AREA: ". Each such line counts one
  // file for the area, which is kept for the "Sending " lines.
  if (line::prefix_at(line, kMessageColumn, "AREA: ")) {
    state.tickarea.assign(line::from(line, 29));
    if (!state.tickarea.empty()) {
      const int slot = instick(state.tickarea.view());
      add_change(state, counters, Counter::kTickToss, slot, 1);
    }
  }
  // Area and node are counted independently: a file sent to three nodes adds 3 to the area and 1
  // to each node.
  if (line::prefix_at(line, kMessageColumn, "Sending ")) {
    std::string_view node;
    const std::size_t to = line.find(" to ");
    if (to != line::npos) node = line::token(line.substr(to + 4), ' ');
    if (!state.tickarea.empty()) {
      const int slot = instick(state.tickarea.view());
      add_change(state, counters, Counter::kTickScan, slot, 1);
    }
    if (!node.empty()) {
      const int slot = instick_s(node);
      add_change(state, counters, Counter::kNodeTickFiles, slot, 1);
    }
  }
}

void nef_line(std::string_view line, ReaderState& state,
              StatCounters& counters) {
  if (!line::prefix_at(line, kTagColumn, " NEF ")) return;
  raise_flag(state, nefflag, Flag::kNef);

  if (line::prefix_at(line, kMessageColumn, "RCV: ")) {
    nef_received(line::from(line, 28), state, counters);
  }
  // This message stands one column further right than the others, so its text begins at 24 + 6 =
  // 30, against 23 + 5 = 28 for "RCV: ".
  if (line::prefix_at(line, kMessageColumn + 1, "ATCH: ")) {
    nef_received(line::from(line, 30), state, counters);
  }
  if (line::prefix_at(line, kMessageColumn, "Sent-to ")) {
    const std::string_view node = line::token(line::from(line, 31), ' ');
    if (!node.empty()) {
      const int slot = insnef_s(node);
      add_change(state, counters, Counter::kNodeNefFiles, slot, 1);
      // The line gives no size, so each node is credited with that of the last file received.
      add_change(state, counters, Counter::kNodeNefBytes, slot, state.nefsize);
    }
  }
}

}  // namespace vorlen

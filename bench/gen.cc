// vorlen_gen: writes a synthetic Squish log, with the lines of SqPrv, the
// tick processor and NEF, and a squish.cfg that declares its echo areas.
//
// The output depends only on the options: the generator has its own PRNG
// (splitmix64) and uses integer arithmetic only, so the same seed and
// options give the same bytes on every machine. The names (echo tags, file
// areas, nodes) depend on the seed alone, so a configuration made with
// fewer --areas declares the first areas of the same log.
//
// Table limits of vorlen are respected: at most 2000 distinct message-area
// tags in configuration and log together, 300 mail nodes, 300 tick nodes,
// 200 NEF nodes, 200 tick areas and 200 NEF areas.

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Turns the command line into tables of tags and nodes, then writes a configuration, a log or both
// from them. main builds both tables once and lends them by reference to write_config and
// LogWriter, which index the same tags, so an area in the log has the spelling its declaration
// has. Inside LogWriter::write each pass makes one tosser run, perhaps followed by runs of the
// other tools, and then moves the clock on. The run methods share one random stream, one clock and
// one output, so adding, dropping or reordering a single draw changes what follows it in the log
// for a given seed.
constexpr int kAreaLimit = 2000;     // message-area tags, config + log
constexpr int kNodeLimit = 300;      // mail and tick nodes
constexpr int kNefNodeLimit = 200;   // NEF nodes
constexpr int kTagLongest = 49;
constexpr int kTickAreas = 60;       // within the 200 tick areas
constexpr int kNefAreas = 40;        // within the 200 NEF areas
// Unconfigured areas the log names besides NETMAIL, BAD_MSGS and DUPES,
// when the 2000-tag limit leaves room for them.
constexpr int kExtraAreas = 5;

// splitmix64: small, fast and the same on every platform.
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    // The step added is odd, so the state passes through all 2^64 values before it repeats; the
    // lines below only scramble a copy of it.
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // 0 to n - 1 (n > 0); the modulo bias is far below what matters here.
  std::uint32_t below(std::uint32_t n) {
    return static_cast<std::uint32_t>(next() % n);
  }
  // Both ends are included and lo must not exceed hi. The full 32-bit span is not allowed: hi - lo
  // + 1 would wrap to 0 and below() would divide by zero.
  std::uint32_t range(std::uint32_t lo, std::uint32_t hi) {
    return lo + below(hi - lo + 1);
  }
  // True with a chance of `per_mille` in 1000.
  bool chance(std::uint32_t per_mille) { return below(1000) < per_mille; }

 private:
  std::uint64_t state_;
};

// A stream of its own for each kind of output, so that writing or not
// writing one file never changes the other.
Rng stream(std::uint64_t seed, std::uint64_t which) {
  // Streams of one seed start from neighbouring numbers here, so one output of a throwaway
  // generator is used as the real starting state to set them far apart. The numbers in use are 1
  // for tags, 2 for nodes, 3 for the configuration, 4 for the log, 5 for file areas and 6 for
  // problem lines; new output needs a new number.
  Rng mix(seed * 0x100000001B3ull + which);
  return Rng(mix.next());
}

// N is deduced from the array, so the list must be a real array and not a pointer. Entries are
// equally likely, which means that repeating one in a list is how it gets more weight.
template <std::size_t N>
const char* pick(Rng& rng, const char* const (&list)[N]) {
  return list[rng.below(N)];
}

// Three of the 24 entries are empty, so one draw in eight gives a tag without a prefix. The others
// bring their own dot, because make_echo_tags puts no separator after the prefix.
const char* const kPrefixes[] = {
    "",     "",      "",      "RU.",   "SU.",  "FIDO.", "N5020.", "R50.",
    "MO.",  "ZCC.",  "COMP.", "UA.",   "SPB.", "PVT.",  "GER.",   "BR.",
    "AUS.", "NL.",   "SCI.",  "REC.",  "ALT.", "FN.",   "EU.",    "Z2."};

// The order and length of this list are part of the result: inserting a word changes what below()
// selects, and so the tags of every seed.
const char* const kWords[] = {
    "SYSOP",    "GENERAL",  "FIDONEWS", "HUMOR",     "LINUX",    "OS2",
    "PROGRAM",  "HAM",      "MUSIC",    "MOVIES",    "COOKING",  "SCIENCE",
    "PHYSICS",  "HISTORY",  "CHESS",    "GAMES",     "MODEM",    "HARDWARE",
    "SOFTWARE", "NEWS",     "POLITICS", "TALK",      "TRADE",    "JOBS",
    "SPORT",    "FOOTBALL", "HOCKEY",   "AUTO",      "TRAVEL",   "BOOKS",
    "POETRY",   "DEBATE",   "NODELIST", "BINKLEY",   "SQUISH",   "MAXIMUS",
    "GOLDED",   "PASCAL",   "CPP",      "ASSEMBLER", "UNIX",     "WINDOWS",
    "DOS",      "NETWORK",  "INTERNET", "SECURITY",  "VIRUS",    "CRYPTO",
    "MATH",     "ASTRONOMY", "BIKES",   "PETS",      "DOGS",     "CATS",
    "GARDEN",   "FISHING",  "ROCK",     "JAZZ",      "ANIME",    "SCIFI",
    "FANTASY",  "FLAME",    "BBS",      "ADMIN",     "REQUEST",  "STATS",
    "TEST",     "LOCAL",    "WANTED",   "FORSALE",   "RADIO",    "SAT",
    "PHOTO",    "VIDEO",    "AUDIO",    "ELECTRONICS", "GUITAR", "BEER",
    "WINE",     "MEDICINE", "LAW",      "MONEY",     "STOCKS",   "CARS",
    "TRAINS",   "PLANES",   "SHIPS",    "WEATHER",   "NATURE",   "LANGUAGE",
    "ENGLISH",  "GERMAN",   "RUSSIAN",  "SPANISH",   "BIBLE",    "PHILOSOPHY"};

const char* const kFileWords[] = {
    "NODEDIFF", "FIDOINFO", "NASA",   "PDNSRC",  "UTILS",   "GAMES",
    "ARCHIVE",  "TEXTS",    "MAGS",   "SNOOPY",  "VIRNEWS", "AVUPD",
    "WINUTIL",  "OS2UTIL",  "LINUX",  "SOUNDS",  "PICS",    "DOCS",
    "SRC",      "BBSUTIL",  "MAILER", "TOSSER",  "EDITOR",  "FONTS",
    "DRIVERS",  "HAMRADIO", "ASTRO",  "SCIENCE", "HUMOR",   "LISTS"};

const char* const kFileExts[] = {".ZIP", ".LZH", ".ARJ", ".TXT", ".RAR",
                                 ".A01", ".EXE", ".GIF"};
const char* const kArchivers[] = {"ZIP", "ZIP", "ZIP", "ARC", "ARJ", "LZH"};
const char* const kProducts[] = {"Squish", "Squish", "Binkley", "FastEcho",
                                 "Imail", "Crashmail", "D'Bridge"};
const char* const kProgNames[] = {"Squish/2", "Squish/2", "Squish",
                                  "Squish/386", "Squish/NT", "Squish/UNIX"};
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// February always has 28 days. The sum must stay 365, the length at which Clock wraps, or the
// month search in Clock::format could run past December.
constexpr int kMonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// ---------------------------------------------------------------------------
// Names

std::string lower(std::string s) {
  for (char& c : s) {
    // Plain ASCII range tests keep the result independent of the locale. Digits, dots and
    // underscores pass unchanged and the length stays the same, which LogWriter::summary relies on
    // when it pads a lower-cased tag.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

// 2000 distinct echo tags (distinct also after upper-casing), at most 49
// characters, some longer than the 14 columns of the summary lines.
std::vector<std::string> make_echo_tags(std::uint64_t seed) {
  Rng rng = stream(seed, 1);
  std::vector<std::string> tags;
  // Seeding the set with the three special names keeps a generated tag from ever matching one of
  // them.
  std::set<std::string> seen = {"NETMAIL", "BAD_MSGS", "DUPES"};
  while (tags.size() < static_cast<std::size_t>(kAreaLimit)) {
    std::string tag = pick(rng, kPrefixes);
    const std::uint32_t r = rng.below(1000);
    // Of 1000 values, 450 give one word, 400 two, 130 three and 20 the long form. For example, r =
    // 979 gives three words, while r = 980 gives four and the next line stretches that to between
    // four and six.
    int words = r < 450 ? 1 : r < 850 ? 2 : r < 980 ? 3 : 4;
    if (words == 4) words += static_cast<int>(rng.below(3));
    for (int w = 0; w < words; ++w) {
      if (w > 0) tag += rng.chance(800) ? "." : "_";
      tag += pick(rng, kWords);
    }
    // A tag that is too long is thrown away whole, not cut, and a new one is drawn. The list is
    // always filled to kAreaLimit whatever --areas says, so LogWriter can take unconfigured names
    // from beyond the configured ones.
    if (tag.size() > static_cast<std::size_t>(kTagLongest)) continue;
    if (!seen.insert(tag).second) continue;
    tags.push_back(tag);
  }
  return tags;
}

// The generator is taken by reference, so a second call continues where the first stopped and the
// order of calls decides both lists. The count must stay well below the 930 names possible (30
// single words and 900 pairs), as the loop ends only when enough distinct ones are found.
std::vector<std::string> make_file_areas(Rng& rng, int count,
                                         const char* prefix) {
  std::vector<std::string> areas;
  std::set<std::string> seen;
  while (areas.size() < static_cast<std::size_t>(count)) {
    std::string area = prefix;
    area += pick(rng, kFileWords);
    if (rng.chance(500)) {
      area += '.';
      area += pick(rng, kFileWords);
    }
    if (area.size() > static_cast<std::size_t>(kTagLongest)) continue;
    if (!seen.insert(area).second) continue;
    areas.push_back(area);
  }
  return areas;
}

struct Node {
  std::string plain;  // "2:5020/1234"
  std::string orig;   // as an Orig= line names it: "2:5020/1234.0"
};

std::vector<Node> make_nodes(std::uint64_t seed, int count) {
  Rng rng = stream(seed, 2);
  std::vector<Node> nodes;
  std::set<std::string> seen;
  // Zone 2 fills four of the eight places, so half the draws land there.
  static const std::uint32_t kZones[] = {1, 2, 2, 2, 2, 3, 4, 5};
  while (nodes.size() < static_cast<std::size_t>(count)) {
    const std::uint32_t zone = kZones[rng.below(8)];
    const std::uint32_t net = rng.chance(600) ? rng.range(5000, 5099)
                                              : rng.range(100, 9999);
    const std::uint32_t node = rng.chance(700) ? rng.range(1, 199)
                                               : rng.range(1, 9999);
    std::string plain = std::to_string(zone) + ":" + std::to_string(net) +
                        "/" + std::to_string(node);
    // Duplicates are judged without the point, before it is drawn, so two entries never differ in
    // their point alone. A rejected draw is simply repeated, and a shorter list is therefore
    // always the beginning of a longer one for the same seed.
    if (!seen.insert(plain).second) continue;
    const std::uint32_t point = rng.chance(900) ? 0 : rng.range(1, 99);
    nodes.push_back({plain, plain + "." + std::to_string(point)});
  }
  return nodes;
}

// ---------------------------------------------------------------------------
// Output

class Output {
 public:
  Output(const char* path, bool crlf) : crlf_(crlf) {
    // Binary mode stops the C library from translating line ends, so end_line alone decides
    // between LF and CRLF and size() matches the bytes on disk. An existing file is emptied.
    file_ = std::fopen(path, "wb");
    if (file_ == nullptr) {
      std::fprintf(stderr, "vorlen_gen: cannot create %s: %s\n", path,
                   std::strerror(errno));
      std::exit(1);
    }
    // Only the pointer is kept, for the message in fail(), so the text must outlive this object.
    // The paths used here come from argv.
    path_ = path;
    buffer_.reset(new char[kBufferSize]);
  }
  ~Output() { close(); }
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  void close() {
    if (file_ == nullptr) return;
    flush();
    // The result is checked because the C library may hold back data of its own, so that a full
    // disk shows only now. Clearing file_ afterwards makes a second call, such as the one from the
    // destructor, do nothing.
    if (std::fclose(file_) != 0) fail();
    file_ = nullptr;
  }

  void put(std::string_view text) {
    // A flush makes room for kBufferSize bytes at most, so a single piece must not be longer than
    // that.
    if (used_ + text.size() > kBufferSize) flush();
    std::memcpy(buffer_.get() + used_, text.data(), text.size());
    used_ += text.size();
  }
  void put(char c) {
    if (used_ == kBufferSize) flush();
    buffer_[used_++] = c;
  }
  // Decimal, zero-padded to `width` digits.
  void number(std::uint64_t value, int width = 1) {
    char digits[24];
    int n = 0;
    // The digits are collected backwards and turned round below. A do loop is used so that 0 still
    // yields one digit. For example, 12 with width 4 collects "21", is filled to "2100" and comes
    // out as "0012". The arrays hold 24 characters: 20 are enough for any 64-bit value, and width
    // must not go beyond 24.
    do {
      digits[n++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0);
    while (n < width) digits[n++] = '0';
    char text[24];
    for (int i = 0; i < n; ++i) text[i] = digits[n - 1 - i];
    put(std::string_view(text, static_cast<std::size_t>(n)));
  }
  // `written` is what the caller has already put in the column: 8 of 14 gives six spaces, and 14
  // or more gives none, so long text pushes the rest of the line to the right.
  void pad_to(std::size_t width, std::size_t written) {
    while (written++ < width) put(' ');
  }
  void end_line() { put(crlf_ ? std::string_view("\r\n") : "\n"); }
  // Counts the bytes still in the buffer as well, so callers can use it as the exact offset of the
  // next byte without forcing a flush.
  std::uint64_t size() const { return flushed_ + used_; }

 private:
  static constexpr std::size_t kBufferSize = 4 << 20;

  void flush() {
    if (used_ > 0 && std::fwrite(buffer_.get(), 1, used_, file_) != used_) {
      fail();
    }
    flushed_ += used_;
    used_ = 0;
  }
  [[noreturn]] void fail() {
    std::fprintf(stderr, "vorlen_gen: cannot write %s: %s\n", path_,
                 std::strerror(errno));
    std::exit(1);
  }

  std::FILE* file_;
  const char* path_;
  bool crlf_;
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
  std::uint64_t flushed_ = 0;
};

// The log's clock: seconds of a 365-day year, wrapping into the next year.
class Clock {
 public:
  // Takes one draw from the caller's generator for the starting second, then formats at once so
  // that stamp() is valid before the first advance.
  explicit Clock(Rng& rng)
      : year_(1995), second_(rng.below(365 * 86400)) {
    format();
  }
  // Whole 365-day years first, so that any span fits.
  void advance_long(std::uint64_t seconds) {
    // For example, 400 days are 34,560,000 seconds: one year is added here and the remaining
    // 3,024,000 seconds (35 days) go to advance(). When nothing remains, advance() returns early,
    // and the stamp is still right because it shows no year.
    year_ += static_cast<int>(seconds / (365u * 86400u));
    advance(static_cast<std::uint32_t>(seconds % (365u * 86400u)));
  }
  void advance(std::uint32_t seconds) {
    if (seconds == 0) return;
    // second_ is below one year on entry and the callers add less than a year, so the sum stays
    // under 63,072,000 and fits in 32 bits. The loop restores the rule that second_ lies within
    // the year, which format() needs.
    second_ += seconds;
    while (second_ >= 365u * 86400u) {
      second_ -= 365u * 86400u;
      ++year_;
    }
    format();
  }
  // "06 May 11:56:56"
  std::string_view stamp() const { return std::string_view(stamp_, 15); }
  // Counted from 0, while day() counts from 1; code that prints the month has to add 1.
  int month() const { return month_; }
  int day() const { return day_; }
  int year() const { return year_; }
  std::uint32_t second_of_day() const { return second_ % 86400; }

 private:
  void format() {
    std::uint32_t day_of_year = second_ / 86400;
    month_ = 0;
    // Takes whole months off until the rest fits in the current one. Day 125 loses 31, 28, 31 and
    // 30, leaving 5 in month 4, which is printed as "06 May". Second 43016 of that day then gives
    // 11:56:56.
    while (day_of_year >= static_cast<std::uint32_t>(kMonthDays[month_])) {
      day_of_year -= kMonthDays[month_];
      ++month_;
    }
    day_ = static_cast<int>(day_of_year) + 1;
    const std::uint32_t s = second_ % 86400;
    put2(0, static_cast<std::uint32_t>(day_));
    stamp_[2] = ' ';
    std::memcpy(stamp_ + 3, kMonths[month_], 3);
    stamp_[6] = ' ';
    put2(7, s / 3600);
    stamp_[9] = ':';
    put2(10, s / 60 % 60);
    stamp_[12] = ':';
    put2(13, s % 60);
  }
  void put2(int at, std::uint32_t value) {
    stamp_[at] = static_cast<char>('0' + value / 10 % 10);
    stamp_[at + 1] = static_cast<char>('0' + value % 10);
  }

  int year_;
  std::uint32_t second_;
  int month_ = 0;
  int day_ = 1;
  // Exactly 15 characters with no terminating zero, so it must be read with a length. A view from
  // stamp() shows the new time after the next advance.
  char stamp_[15];
};

// ---------------------------------------------------------------------------
// Configuration

struct Options {
  std::uint64_t seed = 1;
  std::uint64_t size = 1 << 20;
  int areas = kAreaLimit;
  int nodes = 120;
  std::uint64_t days = 0;  // extra days the clock is spread over
  bool dates = false;      // print the dates of the log's tenths
  bool crlf = false;
  bool problems = false;  // problem lines ('!') of every tool
  // A null path means that this file is not written; parse() insists on at least one of the two.
  // Both point into argv.
  const char* log_path = nullptr;
  const char* cfg_path = nullptr;
};

// Areas whose tag the sysop wrote in lower case: the tosser writes them
// so, and vorlen folds them onto the upper-case tag.
bool lower_case_area(int i) { return i % 53 == 7; }

// Configured areas that never see traffic; they are fixed by the seed and
// the area's number alone.
bool idle_area(std::uint64_t seed, int i) {
  // A throwaway generator keyed by the area's number gives the same answer whenever it is asked,
  // without moving any other stream. A chance of 40 in 1000 leaves about 80 of 2000 areas idle.
  // write_config does not ask, so idle areas are declared like the rest.
  Rng rng(seed ^ (0xA5A5A5A5ull + static_cast<std::uint64_t>(i) * 7919));
  return rng.chance(40);
}

std::string area_path(const std::string& tag) {
  std::string path = "/var/spool/fido/msgbase/";
  // Dots become directory levels and underscores stay: "RU.LINUX" ends in "ru/linux". Lower-casing
  // here gives the same path for either spelling of the tag.
  for (char c : lower(tag)) path += c == '.' ? '/' : c;
  return path;
}

void write_config(const Options& opt, const std::vector<std::string>& tags,
                  const std::vector<Node>& nodes) {
  Rng rng = stream(opt.seed, 3);
  Output out(opt.cfg_path, opt.crlf);
  auto line = [&out](std::string_view text) {
    out.put(text);
    out.end_line();
  };
  line("; Squish configuration of a synthetic hub (vorlen_gen)");
  line(";");
  line("Address         2:5020/9999");
  line("Address         2:5020/9999.1");
  line("Origin          2:5020/9999");
  line("NetFile         /var/spool/fido/inbound");
  line("NetFile         /var/spool/fido/protinb");
  line("Outbound        /var/spool/fido/outbound");
  line("Compress        /etc/squish/compress.cfg");
  line("Routing         /etc/squish/route.cfg");
  line("Statistics      /var/log/fido/squish.sta");
  line("LogFile         /var/log/fido/squish.log");
  line("LogLevel        6");
  line("Buffers         Large");
  line("Track           /var/log/fido/track.log");
  line("KillInTransit");
  line("Duplicates      2000");
  line(";");
  line("NetArea         NETMAIL         /var/spool/fido/msgbase/netmail");
  line("BadArea         BAD_MSGS        /var/spool/fido/msgbase/bad_msgs");
  line("DupeArea        DUPES           /var/spool/fido/msgbase/dupes");
  line(";");
  line("; Areas no longer carried:");
  for (int i = 0; i < 3; ++i) {
    // Commented out, so these never reach the area table.
    std::string text = ";EchoArea OLD.";
    text += kWords[rng.below(std::size(kWords))];
    text += " /var/spool/fido/msgbase/old 2:5020/1";
    line(text);
  }
  line(";");
  // Only the first four nodes serve as links of the echo areas, or fewer if there are not that
  // many.
  const std::size_t links = nodes.size() < 4 ? nodes.size() : 4;
  for (int i = 0; i < opt.areas; ++i) {
    const std::string tag =
        lower_case_area(i) ? lower(tags[static_cast<std::size_t>(i)])
                           : tags[static_cast<std::size_t>(i)];
    std::string text;
    // Varies the layout so that a reader of the file meets tabs, another case of the keyword and
    // extra flags: one area in eight gets each special form and the other six the aligned one.
    switch (rng.below(8)) {
      case 0:
        text = "EchoArea\t" + tag + "\t" + area_path(tag) + "\t-$";
        break;
      case 1:
        text = "ECHOAREA " + tag + " " + area_path(tag) + " -$ -0";
        break;
      default:
        text = "EchoArea  " + tag;
        // Fills the tag to 20 columns, but always leaves one space: a tag of 14 characters gets
        // six, one of 20 or more gets a single one. Without it a long tag would run into its path.
        text.append(tag.size() < 20 ? 20 - tag.size() : 1, ' ');
        text += area_path(tag) + "  -$";
        break;
    }
    const std::uint32_t first =
        links == 0 ? 0 : rng.below(static_cast<std::uint32_t>(links));
    for (std::size_t k = 0; k < links; ++k) {
      // The first link is unconditional, so an area never lacks one; each further link has a 40%
      // chance. Walking round the ring from a random start cannot repeat a node: with four links
      // and first = 3 the candidates are 3, 0, 1 and 2.
      if (k == 0 || rng.chance(400)) {
        text += ' ';
        text += nodes[(first + k) % links].plain;
      }
    }
    line(text);
  }
  line("; end of the echo areas");
  out.close();
}

// ---------------------------------------------------------------------------
// Log

class LogWriter {
 public:
  // The options, tags and nodes are held by reference and must outlive the writer. The log file is
  // created during construction, before anything is drawn for its contents.
  LogWriter(const Options& opt, const std::vector<std::string>& tags,
            const std::vector<Node>& nodes)
      : opt_(opt),
        rng_(stream(opt.seed, 4)),
        problem_rng_(stream(opt.seed, 6)),
        clock_(rng_),
        out_(opt.log_path, opt.crlf),
        tags_(tags),
        nodes_(nodes) {
    for (int i = 0; i < opt.areas; ++i) {
      if (!idle_area(opt.seed, i)) active_.push_back(i);
    }
    // With few areas they can all turn out idle. The first one is then used anyway, because
    // echo_tag needs at least one entry to choose from.
    if (active_.empty()) active_.push_back(0);
    // Traffic rank: a shuffled order, so the busiest areas are not the
    // first ones of the configuration.
    for (std::size_t i = active_.size(); i > 1; --i) {
      // Swaps each place with a random one at or below it, which makes every order reachable. From
      // here on, position in active_ is traffic rank, since skewed() prefers low positions.
      std::swap(active_[i - 1],
                active_[rng_.below(static_cast<std::uint32_t>(i))]);
    }
    // Counts the tags that may still appear without breaking the limit. With 2000 areas there is
    // no room and all three special names become "". With 1998, NETMAIL and BAD_MSGS fit and DUPES
    // does not. With 1990, all three fit and five extra tags follow.
    int room = kAreaLimit - opt.areas;
    for (const char* special : {"NETMAIL", "BAD_MSGS", "DUPES"}) {
      // An empty string keeps the place of a name that does not fit, so indexes 0, 1 and 2 always
      // mean the same area. Users test for empty before writing a line.
      special_.push_back(room > 0 ? special : "");
      if (room > 0) --room;
    }
    for (int k = 0; k < kExtraAreas && room > 0; ++k, --room) {
      extra_.push_back(tags_[static_cast<std::size_t>(opt.areas + k)]);
    }
    // Rounding up here and down on the next line keeps the sum at opt.nodes. One node gives 1 and
    // 0, so packet() always has a node to choose, while outbound() has to check. Both counts start
    // from the front of nodes_.
    orig_count_ = (opt.nodes + 1) / 2;
    out_count_ = opt.nodes / 2;
    tick_nodes_ = opt.nodes < kNodeLimit ? opt.nodes : kNodeLimit;
    nef_nodes_ = opt.nodes < kNefNodeLimit ? opt.nodes : kNefNodeLimit;
    Rng files = stream(opt.seed, 5);
    // The order of these two calls matters, as they share one stream.
    tick_areas_ = make_file_areas(files, kTickAreas, "");
    nef_areas_ = make_file_areas(files, kNefAreas, "NEF.");
  }

  void write() {
    // The size is tested only between rounds, so the log ends with complete runs and may pass the
    // target. Every round writes at least the tosser's opening and closing lines, so the loop
    // ends. A size of 0 skips it and leaves an empty log.
    while (out_.size() < opt_.size) {
      const std::uint64_t run_start = out_.size();
      tosser_run();
      if (rng_.chance(150)) sqprv_run();
      if (rng_.chance(100)) tick_run();
      if (rng_.chance(100)) nef_run();
      // Hours between mail runs, minutes at busy times.
      clock_.advance(rng_.chance(300) ? rng_.range(600, 14400)
                                      : rng_.range(30, 900));
      if (opt_.days != 0) {
        // --days: the run's share of the log's size, in days.
        std::uint64_t bytes = out_.size() - run_start;
        std::uint64_t size = opt_.size;
        // Keeps the last round, which may be larger than the whole target, from counting for more
        // than all of --days.
        if (bytes > size) bytes = size;
        // Halving both numbers keeps their ratio nearly unchanged. parse() allows 100000 days, or
        // 8.64e9 seconds; times a byte count below 2^24 this is about 1.4e17, well within 64 bits.
        while (size >= (1u << 24)) {  // so that the product fits
          size >>= 1;
          bytes >>= 1;
        }
        // Multiplying before dividing keeps the fraction. With 256 days and a size of 1,048,576, a
        // round of 4096 bytes is 1/256 of the log and moves the clock by 86400 seconds, one day.
        clock_.advance_long(opt_.days * 86400u * bytes / size);
      }
    }
    out_.close();
    if (opt_.dates) {
      for (int k = 0; k < 10; ++k) {
        std::printf("%d%% %s\n", k * 10,
                    mark_[k].empty() ? mark_[10].c_str() : mark_[k].c_str());
      }
      std::printf("last %s\n", mark_[10].c_str());
    }
  }

 private:
  void start(char mark, std::string_view tool) {
    // Must come before the first put, because note_date takes the current output size as the
    // offset at which this line begins.
    if (opt_.dates) note_date();
    out_.put(mark);
    out_.put(' ');
    out_.put(clock_.stamp());
    out_.put(' ');
    out_.put(tool);
    out_.put(' ');
  }
  void tick() {
    // In seven of ten calls the clock stands still, so neighbouring lines often share a time
    // stamp, and it never runs backwards.
    if (rng_.chance(300)) clock_.advance(rng_.range(1, 3));
  }

  // --dates: the date and time of the line about to be written, kept as
  // the last one and as the first of its tenth of the log.
  void note_date() {
    char text[40];
    const std::uint32_t s = clock_.second_of_day();
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02u:%02u:%02u",
                  clock_.year(), clock_.month() + 1, clock_.day(), s / 3600,
                  s / 60 % 60, s % 60);
    mark_[10] = text;
    // An offset of 250,000 in a target of 1,000,000 falls into tenth 2. Lines past the target give
    // 10 or more; they update only the last date above.
    const std::uint64_t tenth = out_.size() * 10 / opt_.size;
    if (tenth < 10 && mark_[tenth].empty()) mark_[tenth] = text;
  }

  // An index from 0 to n - 1, small ones far more likely: a few areas and
  // nodes carry most of the traffic, and every one is met now and then.
  std::uint32_t skewed(std::uint32_t n) {
    // A quarter of the calls are uniform; the rest take the smallest of three draws. With n = 100,
    // the first ten indexes get about 23% of the picks instead of 10%. n must not be 0.
    if (rng_.chance(250)) return rng_.below(n);
    std::uint32_t a = rng_.below(n), b = rng_.below(n), c = rng_.below(n);
    if (b < a) a = b;
    if (c < a) a = c;
    return a;
  }

  const std::string& echo_tag(bool& lower_case) {
    const int i = active_[skewed(static_cast<std::uint32_t>(active_.size()))];
    // The case is reported apart and the tag returned as stored, in upper case; the caller decides
    // whether to write it in lower case. The reference points into the shared tag table and is not
    // a copy.
    lower_case = lower_case_area(i);
    return tags_[static_cast<std::size_t>(i)];
  }

  // ":   TAG           (Toss=0012  Sent=0003  Dupe=0001)"
  void summary(std::string_view tag, bool lower_case, std::uint32_t toss,
               std::uint32_t sent, std::uint32_t dupe) {
    start(':', "SQSH");
    out_.put("   ");
    if (lower_case) {
      out_.put(lower(std::string(tag)));
    } else {
      out_.put(tag);
    }
    out_.pad_to(14, tag.size());
    out_.put(" (Toss=");
    out_.number(toss, 4);
    // Zero counts for Sent and Dupe are left out, while Toss is always written. 12, 0 and 1 give
    // "(Toss=0012  Dupe=0001)". Four digits are the minimum, so a larger count widens the field.
    if (sent != 0) {
      out_.put("  Sent=");
      out_.number(sent, 4);
    }
    if (dupe != 0) {
      out_.put("  Dupe=");
      out_.number(dupe, 4);
    }
    out_.put(')');
    out_.end_line();
  }

  std::uint32_t count() {
    if (rng_.below(20000) == 0) return rng_.range(10000, 65535);  // 5 digits
    if (rng_.below(500) == 0) return rng_.range(100, 999);
    // The smaller of two draws favours low counts within 1 to 40. The rare cases above supply wide
    // numbers, and the result is never 0.
    std::uint32_t a = rng_.range(1, 40), b = rng_.range(1, 40);
    return a < b ? a : b;
  }

  // Writes one packet header and its summary lines, and adds to the totals that tosser_run prints
  // in its closing line.
  void packet(bool with_origin, std::uint64_t& tossed, std::uint64_t& sent) {
    const Node& from = nodes_[skewed(static_cast<std::uint32_t>(orig_count_))];
    // If there was no room for the NETMAIL tag, no draw is made and the packet carries echo mail.
    const bool netmail = !special_[0].empty() && rng_.chance(80);
    start(rng_.chance(900) ? '#' : '-', "SQSH");
    out_.put(' ');
    static const char kHex[] = "0123456789ABCDEF";
    for (int i = 0; i < 8; ++i) out_.put(kHex[rng_.below(16)]);
    out_.put(".Pkt ");
    out_.number(static_cast<std::uint64_t>(clock_.month()) + 1, 2);
    out_.put('/');
    out_.number(static_cast<std::uint64_t>(clock_.day()), 2);
    out_.put('/');
    // Two digits only, so 1995 is written as 95 and 2000 as 00.
    out_.number(static_cast<std::uint64_t>(clock_.year()) % 100, 2);
    const std::uint32_t s = clock_.second_of_day();
    out_.put(' ');
    out_.number(s / 3600, 2);
    out_.put(':');
    out_.number(s / 60 % 60, 2);
    out_.put(':');
    out_.number(s % 60, 2);
    out_.put(" Product=");
    out_.put(pick(rng_, kProducts));
    out_.end_line();
    if (with_origin) {
      start('#', "SQSH");
      out_.put(" Orig=");
      out_.put(from.orig);
      out_.put(", Dest=2:5020/9999.0, Type=");
      out_.put(rng_.chance(950) ? "2+" : "StoneAge");
      out_.end_line();
    }
    tick();
    // A netmail packet has a single summary line and ends here, with nothing counted as sent.
    if (netmail) {
      const std::uint32_t n = rng_.range(1, 5);
      summary(special_[0], false, n, 0, 0);
      tossed += n;
      return;
    }
    const std::uint32_t areas = rng_.chance(200) ? rng_.range(9, 40)
                                                 : rng_.range(1, 8);
    for (std::uint32_t k = 0; k < areas; ++k) {
      std::uint32_t toss = count();
      std::uint32_t out = rng_.chance(400) ? count() : 0;
      std::uint32_t dupe = rng_.chance(40) ? rng_.range(1, 20) : 0;
      if (rng_.chance(5)) toss = 0;  // a packet of dupes only
      if (!extra_.empty() && rng_.chance(10)) {
        summary(extra_[rng_.below(static_cast<std::uint32_t>(extra_.size()))],
                false, toss, out, dupe);
      } else {
        bool lower_case = false;
        const std::string& tag = echo_tag(lower_case);
        summary(tag, lower_case, toss, out, dupe);
      }
      tossed += toss;
      sent += out;
      // The duplicates are repeated as a line of the DUPES area, with the dupe count as its Toss
      // value. They are not added to `tossed`, nor are the BAD_MSGS lines below.
      if (dupe != 0 && !special_[2].empty()) {
        summary(special_[2], false, dupe, 0, 0);
      }
    }
    if (!special_[1].empty() && rng_.chance(15)) {
      summary(special_[1], false, rng_.range(1, 3), 0, 0);
    }
  }

  void noise(std::string_view text) {
    start(rng_.chance(500) ? ' ' : ':', "SQSH");
    out_.put(text);
    out_.end_line();
  }

  // A path up to 255 characters long: the tosser builds its lines in 256
  // bytes, so now and then a line reaches the 254-character piece limit.
  void long_path_line() {
    start('!', "SQSH");
    out_.put("Can't open /var/spool/fido/inbound/");
    // The line so far: 23 characters of mark, time stamp and tool name with their spaces, then 35
    // of message and directory. The target therefore applies to the whole line, without its line
    // end. Changing the text above means changing 35 as well.
    std::size_t length = 23 + 35;
    const std::size_t target = rng_.range(240, 255);
    while (length < target) {
      out_.put(static_cast<char>('a' + rng_.below(26)));
      ++length;
    }
    out_.end_line();
  }

  void outbound() {
    // With a single node the count is 0, and skewed(0) would divide by zero.
    if (out_count_ == 0) return;
    const std::uint32_t lines = rng_.range(1, 12);
    for (std::uint32_t k = 0; k < lines; ++k) {
      start(' ', "SQSH");
      out_.put(pick(rng_, kArchivers));
      out_.put("ing mail for ");
      // For a routed line the node is written twice, as in "2:5020/1234.7" with ", via
      // 2:5020/1234" at the end, so the flag is settled before either part is written.
      const bool via = rng_.chance(150);
      const Node& to = nodes_[skewed(static_cast<std::uint32_t>(out_count_))];
      if (via) {
        // A point of the node, routed through its boss.
        out_.put(to.plain);
        out_.put('.');
        out_.number(rng_.range(1, 50));
      } else {
        out_.put(to.plain);
      }
      out_.put(" (");
      out_.number(rng_.chance(10) ? rng_.range(100000, 9000000)
                                  : rng_.range(60, 60000));
      out_.put(" bytes)");
      if (via) {
        out_.put(", via ");
        out_.put(to.plain);
      }
      out_.end_line();
      tick();
    }
  }

  void tosser_run() {
    out_.end_line();  // the tosser opens the log with an empty line
    // Only the second of the day is kept, so the end of the run has to allow for midnight.
    const std::uint64_t run_start = clock_.second_of_day();
    start('+', "SQSH");
    out_.put("Begin, ");
    out_.put(pick(rng_, kProgNames));
    out_.put(" v1.11 (mem=");
    out_.number(rng_.range(180, 700));
    out_.put("K)");
    out_.end_line();
    std::uint64_t tossed = 0, sent = 0;
    // Log level: some runs leave out origin, summary or outbound lines.
    const bool with_origin = !rng_.chance(100);
    // An empty run writes just its opening and closing lines, with totals of 0.
    const bool empty_run = rng_.chance(40);
    if (!empty_run) {
      noise(rng_.chance(800) ? "Tossing msgs from /var/spool/fido/protinb "
                               "(secure)"
                             : "Tossing msgs from /var/spool/fido/inbound");
      const std::uint32_t packets = rng_.chance(100) ? rng_.range(10, 60)
                                                     : rng_.range(1, 9);
      for (std::uint32_t p = 0; p < packets; ++p) {
        packet(with_origin, tossed, sent);
        // Draws only from problem_rng_ and leaves the clock alone, so the lines around it do not
        // shift. Its bytes still count towards --size, so the log may end after fewer rounds, and
        // the clock steps of --days depend on them too.
        if (opt_.problems) tosser_problem();
        // Drawn from the main stream, so these '!' lines appear without --problems as well.
        if (rng_.chance(3)) long_path_line();
      }
      if (rng_.chance(300)) noise("Scanning messages");
      if (rng_.chance(100)) noise("Scanning netmail");
      if (rng_.chance(200)) noise("Packing messages");
      if (!rng_.chance(80)) outbound();
      if (rng_.chance(50)) noise("Purging outbound directory");
    }
    clock_.advance(rng_.range(0, 40));
    std::uint64_t elapsed = clock_.second_of_day() - run_start;
    // A run that began at second 86390 and ended at 10 of the next day makes the unsigned
    // subtraction wrap; such a run counts as one second. A run of no duration is treated the same
    // way, which keeps the rates below from dividing by zero.
    if (clock_.second_of_day() < run_start || elapsed == 0) elapsed = 1;
    start('+', "SQSH");
    out_.put("End.  Toss=");
    out_.number(tossed);
    out_.put(" (");
    out_.number(tossed / elapsed);
    out_.put("/s), sent=");
    out_.number(sent);
    out_.put(" (");
    out_.number(sent / elapsed);
    out_.put("/s), mem=");
    out_.number(rng_.range(100, 400));
    out_.put('K');
    out_.end_line();
  }

  void sqprv_run() {
    clock_.advance(rng_.range(1, 30));
    start('+', "SQPV");
    out_.put("Begin, SqPrv 1.04");
    out_.end_line();
    const std::uint32_t areas = rng_.range(1, 6);
    for (std::uint32_t k = 0; k < areas; ++k) {
      bool lower_case = false;
      // The lower_case answer is required by echo_tag but not used here: these lines carry the tag
      // in upper case even for areas the tosser writes in lower case.
      const std::string& tag = echo_tag(lower_case);
      start(':', "SQPV");
      // Columns are counted from 0: the 23 characters from start() and the 16 of this text put the
      // tag at 39.
      out_.put("Processing area ");  // the tag starts at column 39
      out_.put(tag);
      out_.end_line();
      const std::uint32_t lines = rng_.chance(800) ? 1 : 2;
      for (std::uint32_t l = 0; l < lines; ++l) {
        start(' ', "SQPV");
        out_.put("Public: ");  // the first number starts at column 31
        out_.number(rng_.range(0, 80));
        out_.put(" sent ");
        out_.number(rng_.range(0, 30));
        out_.put(", Private: ");
        out_.number(rng_.range(0, 20));
        out_.put(" sent ");
        out_.number(rng_.range(0, 10));
        out_.end_line();
      }
      tick();
    }
    if (opt_.problems && problem_rng_.chance(400)) {
      start('!', "SQPV");
      out_.put("Can't open area ");
      // Draws from all configured areas, so idle ones can turn up here although the tag lines
      // above never name them.
      out_.put(
          tags_[problem_rng_.below(static_cast<std::uint32_t>(opt_.areas))]);
      out_.end_line();
    }
    start('+', "SQPV");
    out_.put("End, SqPrv");
    out_.end_line();
  }

  // An 8.3 file name such as "NODEDI45.ZIP".
  std::string file_name() { return file_name_of(rng_); }
  // Takes the generator as a parameter so that problem lines can use their own stream and leave
  // the main one untouched.
  static std::string file_name_of(Rng& rng) {
    std::string name(pick(rng, kFileWords));
    // Six letters and the two digits below make at most the eight characters allowed before the
    // extension; kFileExts brings its own dot.
    if (name.size() > 6) name.resize(6);
    const std::uint32_t n = rng.below(100);
    name += static_cast<char>('0' + n / 10);
    name += static_cast<char>('0' + n % 10);
    name += pick(rng, kFileExts);
    return name;
  }

  // --problems: a password of the "Bad pwd" lines, "pw" and six
  // lower-case letters, empty now and then.
  std::string password() {
    if (problem_rng_.chance(50)) return "";
    std::string text = "pw";
    for (int i = 0; i < 6; ++i) {
      text += static_cast<char>('a' + problem_rng_.below(26));
    }
    return text;
  }

  // --problems: now and then, after a packet, one of the tosser's problem
  // lines in the shapes its source writes them.
  void tosser_problem() {
    // Every draw in this method, including those in password() and file_name_of(), must use this
    // stream. A draw from rng_ would change the rest of the log as soon as --problems is given.
    Rng& r = problem_rng_;
    if (!r.chance(80)) return;
    static const char kHex[] = "0123456789ABCDEF";
    std::string packet;
    for (int i = 0; i < 8; ++i) packet += kHex[r.below(16)];
    const std::string inbound = "/var/spool/fido/inbound/";
    const Node& node =
        nodes_[r.below(static_cast<std::uint32_t>(nodes_.size()))];
    const std::string& tag =
        tags_[r.below(static_cast<std::uint32_t>(opt_.areas))];
    std::string text;
    // Twenty equally likely values: the password case owns three of them and the others one each.
    switch (r.below(20)) {
      case 0:
      case 1:
      case 2: {
        // This case writes a complete line of its own and leaves the second one in `text`, so it
        // yields two '!' lines. The other cases yield only the line written after the switch.
        start('!', "SQSH");
        out_.put("Bad pwd in packet: got=`" + password() + "', expected=`" +
                 password() + "'");
        out_.end_line();
        text = "Insecure packet from " + node.orig;
        break;
      }
      case 3:
        text = "Insecure packet from " + node.orig;
        break;
      case 4:
        text = "Invalid packet: " + inbound + packet + ".PKT";
        break;
      case 5:
        text = "Grunged: " + inbound + packet +
               ".PKT, offset=" + std::to_string(r.below(70000)) + " hex";
        break;
      case 6:
        text = "Bad packet:  renamed to " + inbound + packet + ".BAD";
        break;
      case 7:
        text = "Msg too long to toss:  skipping to next msg.";
        break;
      case 8:
        text = "Bad archive:  renamed to " + inbound + packet + ".BAD";
        break;
      case 9:
        text = r.chance(500) ? "No packets found after calling archiver!"
                             : "Archiver returned errorlevel " +
                                   std::to_string(r.range(1, 11));
        break;
      case 10:
        text = "Error creating message in area " + tag + "! (" +
               std::to_string(r.range(1, 30)) + ")";
        break;
      case 11:
        text = r.chance(500)
                   ? "Error writing msg to " + tag + "; no disk space!"
                   : "Error writing msg to " + tag + " (" +
                         std::to_string(r.range(1, 30)) + ")";
        break;
      case 12:
        text = "Can't create area " + tag;
        break;
      case 13:
        text = std::string(r.chance(500) ? "No SEEN-BYs in "
                                         : "Grunged date in ") +
               tag + ":" + std::to_string(r.range(1, 5000));
        break;
      case 14:
        text = "File attach `/var/spool/fido/files/" + file_name_of(r) +
               "' does not exist!";
        break;
      case 15:
        text = "Ran out of memory.  Aborting abnormally. (mem=" +
               std::to_string(r.range(100, 700)) + ")";
        break;
      case 16:
        text = r.chance(500) ? "Disk full error while writing outbound packets"
                             : "Squish exiting abnormally";
        break;
      case 17:
        text = "Can't create packet /var/spool/fido/outbound/" + packet +
               ".OUT (" + std::to_string(r.range(1, 30)) +
               "), freemem=" + std::to_string(r.range(1000, 90000));
        break;
      case 18:
        text = "Bad cmd in route file (line " + std::to_string(r.range(1, 99)) +
               "): `send " + node.plain + "'";
        break;
      default:
        text = "Packet contains long msg:  renamed to " + inbound + packet +
               ".BAD";
        break;
    }
    start('!', "SQSH");
    out_.put(text);
    out_.end_line();
  }

  void tick_run() {
    clock_.advance(rng_.range(1, 30));
    start('+', "TICK");
    out_.put("Begin, processing inbound TIC files");
    out_.end_line();
    const std::uint32_t files = rng_.range(1, 5);
    for (std::uint32_t f = 0; f < files; ++f) {
      const std::string& area =
          tick_areas_[skewed(static_cast<std::uint32_t>(tick_areas_.size()))];
      start(':', "TICK");
      out_.put("AREA: ");  // the area starts at column 29
      out_.put(area);
      out_.end_line();
      // Drawn once and kept, since the Received line and its Sending lines must name the same
      // file.
      const std::string file = file_name();
      start(' ', "TICK");
      out_.put("Received ");
      out_.put(file);
      out_.put(" from ");
      // The sender is drawn evenly from the nodes, whereas the receivers below favour the first
      // ones.
      out_.put(nodes_[rng_.below(static_cast<std::uint32_t>(tick_nodes_))]
                   .plain);
      out_.end_line();
      // May be 0, in which case the file is received but passed on to nobody.
      const std::uint32_t sends = rng_.range(0, 4);
      for (std::uint32_t s = 0; s < sends; ++s) {
        start(' ', "TICK");
        out_.put("Sending ");
        out_.put(file);
        out_.put(" to ");
        out_.put(nodes_[skewed(static_cast<std::uint32_t>(tick_nodes_))]
                     .plain);
        out_.end_line();
      }
      tick();
    }
    if (opt_.problems && problem_rng_.chance(400)) {
      start('!', "TICK");
      out_.put(problem_rng_.chance(500) ? "Bad CRC for " : "File not found: ");
      out_.put(file_name_of(problem_rng_));
      out_.end_line();
    }
    start('+', "TICK");
    out_.put("End");
    out_.end_line();
  }

  void nef_run() {
    clock_.advance(rng_.range(1, 30));
    // This tool name has three letters where the others have four, so text after start() begins at
    // column 22 instead of 23. The strings of this method carry leading spaces to reach their
    // columns.
    start('+', "NEF");
    out_.put(" Begin");
    out_.end_line();
    const std::uint32_t files = rng_.range(1, 5);
    for (std::uint32_t f = 0; f < files; ++f) {
      const std::string& area =
          nef_areas_[skewed(static_cast<std::uint32_t>(nef_areas_.size()))];
      start(' ', "NEF");
      // "RCV:" starts at column 23, "ATCH:" at column 24.
      out_.put(rng_.chance(800) ? " RCV: " : "  ATCH: ");
      out_.put(area);
      out_.put(' ');
      out_.put(file_name());
      out_.put(' ');
      out_.number(rng_.chance(50) ? rng_.range(1000000, 40000000)
                                  : rng_.range(100, 900000));
      out_.end_line();
      const std::uint32_t sends = rng_.range(0, 4);
      for (std::uint32_t s = 0; s < sends; ++s) {
        start(' ', "NEF");
        out_.put(" Sent-to ");  // the node starts at column 31
        out_.put(nodes_[skewed(static_cast<std::uint32_t>(nef_nodes_))]
                     .plain);
        out_.end_line();
      }
      tick();
    }
    if (opt_.problems && problem_rng_.chance(400)) {
      start('!', "NEF");
      out_.put(" Error: ");  // the message at column 22, as NEF writes it
      out_.put(file_name_of(problem_rng_));
      out_.put(" not found");
      out_.end_line();
    }
    start('+', "NEF");
    out_.put(" Done");
    out_.end_line();
  }

  const Options& opt_;
  // Must stay declared before clock_: members are initialised in declaration order, and clock_
  // draws its starting second from this generator.
  Rng rng_;
  // --problems: a stream of its own, so that the log's other lines stay
  // those of the same options without it.
  Rng problem_rng_;
  Clock clock_;
  Output out_;
  const std::vector<std::string>& tags_;
  const std::vector<Node>& nodes_;
  // Indexes into tags_ of the configured areas that are not idle, busiest first.
  std::vector<int> active_;
  std::vector<std::string> special_;  // NETMAIL, BAD_MSGS, DUPES or ""
  // Tags taken from just behind the configured ones, so the log names a few areas that the
  // configuration does not declare.
  std::vector<std::string> extra_;
  std::vector<std::string> tick_areas_;
  std::vector<std::string> nef_areas_;
  std::string mark_[11];  // --dates: each tenth's first line, the last line
  int orig_count_ = 0;
  int out_count_ = 0;
  int tick_nodes_ = 0;
  int nef_nodes_ = 0;
};

// ---------------------------------------------------------------------------

[[noreturn]] void usage() {
  std::fprintf(stderr,
               "usage: vorlen_gen [--seed N] [--size BYTES[K|M|G]] "
               "[--areas N] [--nodes N]\n"
               "                  [--days N] [--dates] [--crlf] [--problems]\n"
               "                  [--log PATH] [--cfg PATH]\n"
               "  --areas  configured echo areas, 0 to 2000 (default 2000)\n"
               "  --nodes  nodes of the traffic, 1 to 300 (default 120)\n"
               "  --size   target log size; the log ends at the first run\n"
               "           boundary at or past it (default 1M)\n"
               "  --days   spread the log's clock over N days more: after\n"
               "           each run it moves on by the run's share of --size\n"
               "           of N days (default 0: hours between runs only)\n"
               "  --dates  print the date and time of the first line of each\n"
               "           tenth of the log and of its last line, with the\n"
               "           generator's years (1995 on)\n"
               "  --problems  problem lines ('!') of every tool too, from a\n"
               "           random stream of their own\n");
  // Status 2 marks a wrong command line, while Output exits with 1 when a file cannot be created
  // or written.
  std::exit(2);
}

bool parse_number(const char* text, std::uint64_t& value, bool suffix) {
  char* end = nullptr;
  // strtoull reports an overflow only through errno and does not clear it on success, so an older
  // error has to be removed first.
  errno = 0;
  const unsigned long long v = std::strtoull(text, &end, 10);
  // Text without digits leaves end at the start. strtoull would accept "-5" and return a huge
  // positive number, so the sign is refused here.
  if (errno != 0 || end == text || text[0] == '-') return false;
  std::uint64_t scale = 1;
  if (suffix && *end != '\0') {
    switch (*end) {
      // The scales are powers of two: "16M" means 16,777,216. With `suffix` false a letter is not
      // consumed, and the end-of-text check below refuses it, as it does the B of "16MB".
      case 'K': case 'k': scale = 1ull << 10; break;
      case 'M': case 'm': scale = 1ull << 20; break;
      case 'G': case 'g': scale = 1ull << 30; break;
      default: return false;
    }
    ++end;
  }
  if (*end != '\0') return false;
  // Dividing the limit tests for overflow without causing one. With G, for example, 17,179,869,183
  // is the largest number accepted.
  if (v > UINT64_MAX / scale) return false;
  value = v * scale;
  return true;
}

Options parse(int argc, char** argv) {
  Options opt;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // The three flags are handled first because they take no value; each option after them
    // consumes the next argument. If an option is repeated, the last one counts.
    if (arg == "--crlf") {
      opt.crlf = true;
      continue;
    }
    if (arg == "--dates") {
      opt.dates = true;
      continue;
    }
    if (arg == "--problems") {
      opt.problems = true;
      continue;
    }
    if (i + 1 >= argc) usage();
    const char* value = argv[++i];
    std::uint64_t n = 0;
    if (arg == "--seed") {
      if (!parse_number(value, opt.seed, false)) usage();
    } else if (arg == "--size") {
      if (!parse_number(value, opt.size, true)) usage();
    } else if (arg == "--areas") {
      // The range is checked on the 64-bit number, before the cast to int could cut it.
      if (!parse_number(value, n, false) || n > kAreaLimit) usage();
      opt.areas = static_cast<int>(n);
    } else if (arg == "--nodes") {
      if (!parse_number(value, n, false) || n < 1 || n > kNodeLimit) usage();
      opt.nodes = static_cast<int>(n);
    } else if (arg == "--days") {
      // LogWriter::write relies on this bound to keep its product of days and bytes within 64
      // bits.
      if (!parse_number(value, opt.days, false) || opt.days > 100000) usage();
    } else if (arg == "--log") {
      opt.log_path = value;
    } else if (arg == "--cfg") {
      opt.cfg_path = value;
    } else {
      usage();
    }
  }
  if (opt.log_path == nullptr && opt.cfg_path == nullptr) usage();
  return opt;
}

}  // namespace

int main(int argc, char** argv) {
  const Options opt = parse(argc, argv);
  const std::vector<std::string> tags = make_echo_tags(opt.seed);
  const std::vector<Node> nodes = make_nodes(opt.seed, opt.nodes);
  if (opt.cfg_path != nullptr) write_config(opt, tags, nodes);
  if (opt.log_path != nullptr) {
    // No areas is a valid choice for a configuration alone, but a log has to name some. If both
    // files were asked for, the configuration is already written at this point.
    if (opt.areas == 0) {
      std::fprintf(stderr, "vorlen_gen: a log needs at least one area\n");
      return 2;
    }
    LogWriter(opt, tags, nodes).write();
  }
  return 0;
}

#include "log/source.h"

#include <fcntl.h>
#include <unistd.h>
#include <utime.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "log/readlog.h"
#include "store/store.h"
#include "test_util.h"

namespace vorlen {
namespace {

using testing::fatal_message_of;
using testing::gzip;
using testing::report_of;
using testing::ScopedTempDir;

// Everything the source gives, log after log, with a '|' where a log ends.
std::string read_all(LogSource& source) {
  std::string text;
  char buffer[1000];
  while (source.next_log()) {
    std::ptrdiff_t n;
    while ((n = source.read(buffer, sizeof buffer)) > 0) text.append(buffer, n);
    if (n < 0) return text + "#" + source.failure();
    text += '|';
  }
  if (source.failed()) text += "#" + source.failure();
  return text;
}

// The logs at `paths`, given one modification time each, so they are read
// in the order given.
LogSource logs_of(const std::vector<std::string>& paths,
                  PathInMessages names = PathInMessages::kYes) {
  for (const std::string& path : paths) {
    const utimbuf times{1700000000, 1700000000};
    ::utime(path.c_str(), &times);
  }
  return open_logs(paths, Period{}, 1800000000, names);
}

TEST(LogSourceTest, GzipReadsAsTheTextItHolds) {
  ScopedTempDir dir;
  std::string text;
  for (int i = 0; i < 5000; ++i) text += "line " + std::to_string(i) + "\n";
  const std::string plain = dir.write("plain.log", text);
  const std::string one = dir.write("one.gz", gzip(text));
  // Several members, an empty one among them, and NUL bytes that pad the
  // file after the last, as tape archives leave them.
  const std::string members = dir.write(
      "members.gz", gzip(text.substr(0, 1234)) + gzip("") +
                        gzip(text.substr(1234)) + std::string(100, '\0'));
  const std::string empty = dir.write("empty.gz", gzip(""));
  const std::string short_text = dir.write("short.log", "x");
  LogSource source = logs_of({plain, one, members, empty, short_text});
  EXPECT_EQ(read_all(source), text + "|" + text + "|" + text + "||x|");
}

// A gzip member with every optional header field (extra, name, comment and
// the header's own CRC) around the deflate data of `text`; `header_crc`
// is XORed into that CRC to break it.
std::string gzip_with_fields(const std::string& text,
                             unsigned header_crc = 0) {
  const std::string plain = gzip(text);
  std::string header("\x1f\x8b\x08\x1e\0\0\0\0\0\x03", 10);
  header += std::string("\x05\0ab\0cd", 7);  // 5 bytes extra, one a NUL
  header += std::string("squish.log\0", 11);
  header += std::string("rotated\0", 8);
  const uLong crc =
      crc32(0, reinterpret_cast<const Bytef*>(header.data()),
            static_cast<uInt>(header.size())) ^ header_crc;
  header += static_cast<char>(crc & 0xff);
  header += static_cast<char>((crc >> 8) & 0xff);
  // The member of gzip() has a bare 10-byte header.
  return header + plain.substr(10);
}

TEST(LogSourceTest, GzipMembersOfEveryFormAndSize) {
  ScopedTempDir dir;
  std::string text;
  for (int i = 0; i < 40000; ++i) text += "line " + std::to_string(i) + "\n";
  // Members of many sizes, so that their headers and trailers fall across
  // the edges of the reads of the stored bytes; one with every header
  // field.
  std::string packed;
  std::size_t at = 0;
  for (std::size_t size = 1; at < text.size(); size = size * 3 + 7) {
    const std::string part = text.substr(at, size);
    packed += at == 0 ? gzip_with_fields(part) : gzip(part);
    at += part.size();
  }
  const std::string many = dir.write("many.gz", packed);
  const std::string fields = dir.write("fields.gz", gzip_with_fields(text));
  LogSource source = logs_of({many, fields});
  const std::string all = read_all(source);
  EXPECT_TRUE(all == text + "|" + text + "|") << all.substr(0, 200);
}

// A log of some megabytes is inflated ahead on a thread of its own: the
// text, a failure at its end and a reading that stops early are those of
// the inflating in turn.
TEST(LogSourceTest, LargeGzipLogInflatedAhead) {
  ScopedTempDir dir;
  std::string text;
  for (int i = 0; text.size() < (9u << 20); ++i) {
    text += "  22 Nov 02:00:05 SQSH    AREA" + std::to_string(i % 977) +
            "  (Toss=" + std::to_string(i) + ")\n";
  }
  const std::string packed = gzip(text.substr(0, 5u << 20)) +
                             gzip(text.substr(5u << 20));
  std::string corrupt = packed;
  corrupt[corrupt.size() - 6] ^= 0x55;  // the last member's data check
  const std::string whole = dir.write("whole.gz", packed);
  const std::string broken = dir.write("broken.gz", corrupt);
  LogSource source = logs_of({whole});
  EXPECT_TRUE(read_all(source) == text + "|");
  LogSource failing = logs_of({broken});
  const std::string all = read_all(failing);
  ASSERT_NE(all.find('#'), std::string::npos);
  // The text before the failure (zlib may hold back its last bytes).
  const std::size_t read = all.find('#');
  EXPECT_GT(read, 5u << 20);
  EXPECT_TRUE(text.compare(0, read, all, 0, read) == 0);
  EXPECT_EQ(all.substr(all.find('#')), "#unable to read file: " + broken +
                                           ": incorrect data check\n");
  // Read up to 6 MiB, then the reader goes while the thread waits for room.
  LogEntry entry;
  entry.facts.path = whole;
  entry.facts.name = whole;
  entry.end = 6u << 20;
  std::string head;
  {
    TextReader reader;
    ASSERT_TRUE(reader.open(entry, PathInMessages::kYes)) << reader.failure();
    char buffer[4096];
    std::ptrdiff_t n;
    while ((n = reader.read(buffer, sizeof buffer)) > 0) head.append(buffer, n);
    EXPECT_EQ(n, 0) << reader.failure();
  }
  close_entry(entry);
  EXPECT_TRUE(head == text.substr(0, 6u << 20));
}

TEST(LogSourceTest, FailuresNameTheLogInTheOptionForm) {
  ScopedTempDir dir;
  const std::string text(3000, 'a');
  const std::string packed = gzip(text);
  std::string corrupt = packed;
  corrupt[corrupt.size() - 6] ^= 0x55;  // the data check
  std::string wrong_length = packed;
  wrong_length[wrong_length.size() - 2] ^= 0x01;  // the length
  struct Row {
    const char* name;
    std::string content;
    const char* reason;
  };
  const Row rows[] = {
      {"truncated", packed.substr(0, packed.size() / 2),
       "unexpected end of file"},
      {"magic only", "\x1f\x8b", "unexpected end of file"},
      {"corrupt", corrupt, "incorrect data check"},
      {"garbage after a member", packed + "garbage", "incorrect header check"},
      {"one byte after a member", packed + "x", "unexpected end of file"},
      {"cut in the trailer", packed.substr(0, packed.size() - 3),
       "unexpected end of file"},
      {"wrong length", wrong_length, "incorrect length check"},
      {"not deflate", std::string("\x1f\x8b\x07\0\0\0\0\0\0\x03", 10),
       "unknown compression method"},
      {"reserved flag", std::string("\x1f\x8b\x08\x20\0\0\0\0\0\x03", 10),
       "unknown header flags set"},
      {"header crc", gzip_with_fields(text, 0x100), "header crc mismatch"},
      {"cut in the name", gzip_with_fields(text).substr(0, 20),
       "unexpected end of file"},
      {"bzip2", "BZh91AY&SY",
       "compressed with bzip2, which is not read here: decompress it first"},
      {"xz", std::string("\xfd" "7zXZ\0\0\x04", 8),
       "compressed with xz, which is not read here: decompress it first"},
      {"zstd", "\x28\xb5\x2f\xfd\x00\x00",
       "compressed with zstd, which is not read here: decompress it first"},
      {"lz4", "\x04\x22\x4d\x18\x64\x40",
       "compressed with lz4, which is not read here: decompress it first"},
      {"lzip", "LZIP\x01\x0c",
       "compressed with lzip, which is not read here: decompress it first"},
      {"compress", "\x1f\x9d\x90\x2b\x20",
       "compressed with compress, which is not read here: decompress it "
       "first"},
      {"zip", "PK\x03\x04\x14\x00",
       "compressed with zip, which is not read here: decompress it first"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string path = dir.write("log", row.content);
    LogSource named = logs_of({path});
    const std::string all = read_all(named);
    EXPECT_EQ(all.substr(all.find('#')),
              "#unable to read file: " + path + ": " + row.reason + "\n");
    LogSource unnamed = logs_of({path}, PathInMessages::kNo);
    const std::string plain = read_all(unnamed);
    EXPECT_EQ(plain.substr(plain.find('#')),
              std::string("#unable to read file: ") + row.reason + "\n");
  }
  EXPECT_EQ(fatal_message_of([&] { logs_of({dir.path() + "/none", "-"}); }),
            "unable to open file for reading: " + dir.path() +
                "/none: No such file or directory\n");
  LogSource directory = logs_of({dir.path()});
  EXPECT_EQ(read_all(directory),
            "#unable to read file: " + dir.path() + ": Is a directory\n");
}

// The exact read of the period's search and of a history's cut: the bytes
// asked for, or the end of the run with the reason and the log's name (or
// none) when the file is shorter or cannot be read.
TEST(ReadLogAtTest, ReadsEveryByteOrEndsTheRun) {
  ScopedTempDir dir;
  const int file = ::open(dir.write("log", "0123456789").c_str(), O_RDONLY);
  const int directory = ::open(dir.path().c_str(), O_RDONLY);
  ASSERT_GE(file, 0);
  ASSERT_GE(directory, 0);
  struct Row {
    const char* name;
    int fd;
    std::size_t size;
    std::uint64_t offset;
    const char* log_name;
    std::string expected;  // the bytes read, or the message of the end
  };
  const Row rows[] = {
      {"all", file, 10, 0, "log", "0123456789"},
      {"to the end", file, 4, 6, "log", "6789"},
      {"nothing", file, 0, 10, "log", ""},
      {"past the end", file, 5, 6, "log",
       "unable to read file: log: unexpected end of file\n"},
      {"at the end", file, 1, 10, "",
       "unable to read file: unexpected end of file\n"},
      {"unreadable", directory, 1, 0, "the/log",
       "unable to read file: the/log: Is a directory\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string bytes(row.size, '#');
    const std::string message = fatal_message_of([&] {
      read_log_at(row.fd, bytes.data(), row.size, row.offset, row.log_name);
    });
    EXPECT_EQ(message == "(the run went on)" ? bytes : message, row.expected);
  }
  ::close(file);
  ::close(directory);
}

// The range of a log's text, chosen once the log is open: a plain file
// read from its begin by position, a gzip log's text passed over up to
// its begin, a copy in a scratch file read where it lies.
TEST(TextReaderTest, RangesOfTheText) {
  ScopedTempDir dir;
  const std::string text = "0123456789";
  const std::string plain = dir.write("plain.log", text);
  const std::string packed = dir.write("packed.gz", gzip(text));
  const std::string copy = dir.write("scratch", "xx" + text + "yy");
  const int copy_fd = ::open(copy.c_str(), O_RDONLY);
  ASSERT_GE(copy_fd, 0);
  struct Row {
    const char* name;
    std::string path;
    bool copied;
    std::uint64_t begin;
    std::uint64_t end;
    std::string expected;
  };
  const Row rows[] = {
      {"plain whole", plain, false, 0, UINT64_MAX, text},
      {"plain range", plain, false, 2, 6, "2345"},
      {"gzip range", packed, false, 3, 9, "345678"},
      {"gzip from a begin to its end", packed, false, 7, UINT64_MAX, "789"},
      {"copy", copy, true, 1, 10, "123456789"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    LogEntry entry;
    entry.facts.path = entry.facts.name = row.path;
    if (row.copied) {
      entry.copied = true;
      entry.fd = copy_fd;
      entry.base = 2;
      entry.facts.size = text.size();
    }
    TextReader reader;
    ASSERT_TRUE(reader.open(entry, PathInMessages::kYes)) << reader.failure();
    // The range may be chosen once the log is open.
    entry.begin = row.begin;
    entry.end = row.end;
    std::string got;
    char buffer[4];  // reads that end inside the range
    std::ptrdiff_t n;
    while ((n = reader.read(buffer, sizeof buffer)) > 0) got.append(buffer, n);
    EXPECT_EQ(n, 0) << reader.failure();
    EXPECT_EQ(got, row.expected);
    close_entry(entry);
  }
  ::close(copy_fd);
}

// A log of several megabytes: tosser runs whose packets come from several
// nodes, lines cut across the file edges below.
std::string large_log() {
  std::string log;
  std::uint32_t seed = 7;
  const auto pick = [&](std::uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  while (log.size() < 5u * 1024 * 1024) {
    log += "+ 22 Nov 02:00:04 SQSH Begin, Squish/UNIX v1.11\n";
    const int packets = 1 + static_cast<int>(pick(6));
    for (int p = 0; p < packets; ++p) {
      log += "# 22 Nov 02:00:04 SQSH  Orig=2:" + std::to_string(pick(40)) +
             "/1.0, Dest=2:335/206.0, Type=2+\n";
      for (int a = 0, n = 1 + static_cast<int>(pick(20)); a < n; ++a) {
        log += ": 22 Nov 02:00:05 SQSH    AREA" + std::to_string(pick(300)) +
               "          (Toss=" + std::to_string(pick(20)) +
               "  Sent=" + std::to_string(pick(9)) + ")\n";
      }
    }
    log += "  22 Nov 02:00:06 NEF  RCV: FILES F.ZIP " +
           std::to_string(pick(100000)) + "\n";
    log += "  22 Nov 02:00:06 NEF  Sent-to 2:335/" + std::to_string(pick(30)) +
           "\n";
    log += "+ 22 Nov 02:00:09 SQSH End.  Toss=7 (7/s)\n";
  }
  return log;
}

std::string report_of_logs(const std::vector<std::string>& paths) {
  reset_store();
  StatCounters& counters = run_memory.counters;
  zero_counters(counters);
  LogSource source = logs_of(paths);
  readlog(source, counters);
  std::string report = report_of(counters);
  reset_store();
  zero_counters(counters);
  return report;
}

TEST(LogSourceTest, SeveralLogsReadAsTheirConcatenation) {
  ScopedTempDir dir;
  const std::string log = large_log();
  const std::string whole = dir.write("whole.log", log);
  const std::string expected = report_of_logs({whole});
  ASSERT_NE(expected.find("AREA299"), std::string::npos);

  // Cut inside a tosser run (the packet origin carries over) and inside a
  // line; the first part has no line end at its end, so the line ends with
  // its file: the concatenation gets a line end there.
  const std::size_t cut1 = log.find("Orig=", log.size() / 3) + 10;
  const std::size_t cut2 = log.find("(Toss=", 2 * log.size() / 3) + 2;
  const std::string first = log.substr(0, cut1);
  const std::string middle = log.substr(cut1, cut2 - cut1);
  const std::string last = log.substr(cut2);
  const std::string joined =
      dir.write("joined.log", first + "\n" + middle + "\n" + last);
  const std::string a = dir.write("a.log", first);
  const std::string b = dir.write(
      "b.gz", gzip(middle.substr(0, 100000)) + gzip(middle.substr(100000)));
  const std::string c = dir.write("c.log", last);
  EXPECT_EQ(report_of_logs({a, b, c}), report_of_logs({joined}));
  EXPECT_NE(report_of_logs({a, b, c}), expected);

  // The whole log compressed reads as the plain one, on the reader's two
  // threads.
  const std::string packed = dir.write("whole.gz", gzip(log));
  EXPECT_EQ(report_of_logs({packed}), expected);
}

}  // namespace
}  // namespace vorlen

#include "report/report.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include <unistd.h>

#include "store/fatal.h"

namespace vorlen {

// ---------------------------------------------------------------------------
// Output

void ReportOut::printf(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::va_list again;
  va_copy(again, args);
  const std::size_t room = sizeof buffer_ - used_;
  const int n = std::vsnprintf(buffer_ + used_, room, format, args);
  va_end(args);
  if (n >= 0 && static_cast<std::size_t>(n) < room) {
    used_ += static_cast<std::size_t>(n);
  } else if (n >= 0) {
    // Did not fit in what is left of the buffer: format it on its own.
    std::string text(static_cast<std::size_t>(n) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, again);
    text.pop_back();
    write(text);
  }
  va_end(again);
}

void ReportOut::write(std::string_view text) {
  if (text.size() > sizeof buffer_ - used_) {
    flush();
    if (text.size() > sizeof buffer_) {
      write_all(text.data(), text.size());
      return;
    }
  }
  std::memcpy(buffer_ + used_, text.data(), text.size());
  used_ += text.size();
}

void ReportOut::flush() {
  const std::size_t used = used_;
  used_ = 0;
  write_all(buffer_, used);
}

void ReportOut::write_all(const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd_, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      fatal(with_errno("unable to write report", errno));
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

// ---------------------------------------------------------------------------
// Shared procedures

int sort_function(const RankEntry& a, const RankEntry& b) {
  if (b.count > a.count) return 1;
  if (b.count < a.count) return -1;
  return 0;
}

void centerline(ReportOut& out, std::string_view text, Underline underline) {
  const std::size_t n = text.size();
  const int indent = n > 80 ? 0 : static_cast<int>((80 - n) / 2);
  out.printf("%s%*s", underline == Underline::kYes ? "\n" : "", indent, "");
  out.write(text);
  out.write("\n");
  if (underline == Underline::kYes) {
    out.printf("%*s", indent, "");
    for (std::size_t i = 0; i < n; ++i) out.write("-");
    out.write("\n\n");
  }
}

namespace {

// Percentage of `count` in `total`; 0 when the total is 0.
double percent(std::int64_t count, std::int64_t total) {
  if (total == 0) return 0.0;
  return static_cast<double>(count) / static_cast<double>(total) * 100.0;
}

std::int64_t sum(const std::int64_t* counter, int used) {
  std::int64_t total = 0;
  for (int i = 0; i < used; ++i) add_count(total, counter[i]);
  return total;
}

// Fills `ranks` with the used slots of a table ranked by `counter`, highest
// first; equal counts keep slot order, so every report is determined by its
// input. Returns the number of entries.
int rank(const std::int64_t* counter, int used, RankEntry* ranks) {
  for (int i = 0; i < used; ++i) ranks[i] = {counter[i], i};
  std::sort(ranks, ranks + used, [](const RankEntry& a, const RankEntry& b) {
    const int order = sort_function(a, b);
    return order != 0 ? order < 0 : a.index < b.index;
  });
  return used;
}

class Report {
 public:
  Report(const StatCounters& c, int fd) : c_(c), out_(fd) {}

  void write() {
    title_block();
    area_traffic();
    if (sqprivflag) sqprv();
    outbound_packets();
    inbound_messages();
    if (areedup.count() != 0) dupes();
    areas_without_traffic();
    if (tickflag) tick();
    if (nefflag) nef();
    out_.flush();
  }

 private:
  void title_block() {
    char title[64];
    std::snprintf(title, sizeof title, "Squish log report for %s through %s",
                  c_.firstdate, c_.lastdate);
    centerline(out_, title, Underline::kYes);
  }

  void area_traffic() {
    area_count_ = rank(c_.areetoss, aree.count(), area_ranks_);
    const std::int64_t tossed = sum(c_.areetoss, aree.count());
    const std::int64_t scanned = sum(c_.areescan, aree.count());
    out_.printf(
        "      Area tag                  Tossed Msgs     Scanned Msgs\n\n");
    for (int r = 0; r < area_count_; ++r) {
      const int i = area_ranks_[r].index;
      if (c_.areetoss[i] == 0 && c_.areescan[i] == 0) continue;
      if (aree.name(i) == "NETMAIL") {
        out_.printf("%-25s --- %5" PRId64 " %6.2f%%  -\n", aree.c_name(i),
                    c_.areetoss[i], percent(c_.areetoss[i], tossed));
      } else {
        out_.printf("%-25s --- %5" PRId64 " %6.2f%%  - %5" PRId64 " %6.2f%% \n",
                    aree.c_name(i), c_.areetoss[i],
                    percent(c_.areetoss[i], tossed), c_.areescan[i],
                    percent(c_.areescan[i], scanned));
      }
    }
    out_.printf("\nTotal of %3d areas:         %7" PRId64 "          %7" PRId64
                "\n\n",
                aree.count(), tossed, scanned);
  }

  void sqprv() {
    centerline(out_, "SqPrv report", Underline::kYes);
    out_.printf(
        "      Area Tag                Private  Scanned   Public  Scanned\n\n");
    for (int r = 0; r < area_count_; ++r) {
      const int i = area_ranks_[r].index;
      if (c_.privtoss[i] == 0 && c_.pubtoss[i] == 0) continue;
      out_.printf("%-25s ---   %5" PRId64 "    %5" PRId64 "    %5" PRId64
                  "    %5" PRId64 "\n",
                  aree.c_name(i), c_.privtoss[i], c_.privscan[i], c_.pubtoss[i],
                  c_.pubscan[i]);
    }
    out_.printf("\n");
  }

  // A node section of nodi ranked by `counter`: rows whose percentage is
  // not zero; the totals line counts the rows printed.
  void node_section(const char* title, const char* header,
                    const std::int64_t* counter, const char* totals_format) {
    centerline(out_, title, Underline::kYes);
    RankEntry ranks[kNodeCapacity];
    const int used = rank(counter, nodi.count(), ranks);
    const std::int64_t total = sum(counter, nodi.count());
    out_.printf("%s", header);
    int printed = 0;
    for (int r = 0; r < used; ++r) {
      const int i = ranks[r].index;
      const double share = percent(counter[i], total);
      if (share == 0.0) continue;
      out_.printf("%-25s --- %10" PRId64 "  %6.2f%%\n", nodi.c_name(i),
                  counter[i], share);
      ++printed;
    }
    out_.printf(totals_format, printed, total);
  }

  void outbound_packets() {
    node_section("Outbound packets (uncompressed)",
                 "  Node number                         Bytes sent\n\n",
                 c_.nodebytes,
                 "\nTotal of %3d nodes:           %10" PRId64 " bytes\n\n");
  }

  void inbound_messages() {
    node_section("Inbound messages",
                 "  Node number                      Messages received\n\n",
                 c_.nodemsgs,
                 "\nTotal of %3d nodes:             %8" PRId64 " messages\n\n");
  }

  void dupes() {
    centerline(out_, "Dupes", Underline::kYes);
    const std::int64_t total = sum(c_.dupecount, areedup.count());
    for (int i = 0; i < areedup.count(); ++i) {
      out_.printf("%-25s --- %10" PRId64 "  %6.2f%%\n", areedup.c_name(i),
                  c_.dupecount[i], percent(c_.dupecount[i], total));
    }
    out_.printf("\n");
  }

  void areas_without_traffic() {
    int list[kAreaCapacity];
    int m = 0;
    for (int r = 0; r < area_count_; ++r) {
      const int i = area_ranks_[r].index;
      if (c_.areetoss[i] == 0 && c_.areescan[i] == 0 && c_.pubtoss[i] == 0 &&
          c_.pubscan[i] == 0 && c_.privtoss[i] == 0 && c_.privscan[i] == 0) {
        list[m++] = i;
      }
    }
    if (m == 0) return;

    char title[64];
    if (m == 1) {
      std::snprintf(title, sizeof title, "The following area had no traffic");
    } else {
      std::snprintf(title, sizeof title,
                    "The following %d areas had no traffic", m);
    }
    centerline(out_, title, Underline::kYes);

    // Four cells of at most 49 characters and a line end.
    char line[4 * (kAreaWidth - 1) + 2];
    std::size_t length = 0;
    for (int k = 0; k < m; ++k) {
      length += static_cast<std::size_t>(std::snprintf(
          line + length, sizeof line - length, "%-20s", aree.c_name(list[k])));
      if (k % 4 == 3) {
        // The line end takes the place of the fourth cell's trailing
        // blank; after a tag of 20 or more characters it is added.
        if (line[length - 1] == ' ') {
          line[length - 1] = '\n';
        } else {
          line[length++] = '\n';
        }
        out_.write(std::string_view(line, length));
        length = 0;
      }
    }
    if (m <= 3) {
      while (length > 0 && line[length - 1] == ' ') --length;
      centerline(out_, std::string_view(line, length), Underline::kNo);
    } else {
      out_.write(std::string_view(line, length));
      out_.write("\n");
    }
    out_.write("\n");
  }

  void tick() {
    centerline(out_, "Tick log report", Underline::kYes);
    RankEntry ranks[kFileAreaCapacity];
    int used = rank(c_.ticktoss, areetick.count(), ranks);
    const std::int64_t tossed = sum(c_.ticktoss, used);
    const std::int64_t sent = sum(c_.tickscan, used);
    out_.printf(
        "      Area tag                      Tossed Files      Scanned "
        "Files\n\n");
    for (int r = 0; r < used; ++r) {
      const int i = ranks[r].index;
      out_.printf("%-25s --- %10" PRId64 " %6.2f%% %10" PRId64 " %6.2f%%\n",
                  areetick.c_name(i), c_.ticktoss[i],
                  percent(c_.ticktoss[i], tossed), c_.tickscan[i],
                  percent(c_.tickscan[i], sent));
    }
    out_.printf("\nTotal of %3d areas:                %5" PRId64
                "              %5" PRId64 "\n\n",
                areetick.count(), tossed, sent);

    centerline(out_, "Outbound files", Underline::kYes);
    RankEntry node_ranks[kNodeCapacity];
    used = rank(c_.nodetickfiles, nodetick.count(), node_ranks);
    const std::int64_t files = sum(c_.nodetickfiles, used);
    out_.printf("  Node number                         Files sent\n\n");
    for (int r = 0; r < used; ++r) {
      const int i = node_ranks[r].index;
      out_.printf("%-25s --- %10" PRId64 "  %6.2f%%\n", nodetick.c_name(i),
                  c_.nodetickfiles[i], percent(c_.nodetickfiles[i], files));
    }
    out_.printf("\nTotal of %3d nodes:                %5" PRId64 "\n\n",
                nodetick.count(), files);
  }

  void nef() {
    centerline(out_, "NEF inbound report", Underline::kYes);
    RankEntry ranks[kFileAreaCapacity];
    int used = rank(c_.nefrcvfiles, areenef.count(), ranks);
    std::int64_t files = sum(c_.nefrcvfiles, used);
    std::int64_t bytes = sum(c_.nefrcvbytes, used);
    out_.printf(
        "      Area tag                      Tossed files       Tossed bytes  "
        "Aver. dim.\n\n");
    for (int r = 0; r < used; ++r) {
      const int i = ranks[r].index;
      // Every NEF area is entered with a received file, so the count of
      // files is at least 1.
      const std::int64_t average =
          c_.nefrcvfiles[i] > 0 ? c_.nefrcvbytes[i] / c_.nefrcvfiles[i] : 0;
      out_.printf("%-25s --- %10" PRId64 " %6.2f%% %10" PRId64
                  " %6.2f%% %10" PRId64 "\n",
                  areenef.c_name(i), c_.nefrcvfiles[i],
                  percent(c_.nefrcvfiles[i], files), c_.nefrcvbytes[i],
                  percent(c_.nefrcvbytes[i], bytes), average);
    }
    out_.printf("\nTotal of %3d areas:                %5" PRId64
                "         %10" PRId64 "\n\n",
                areenef.count(), files, bytes);

    centerline(out_, "NEF outbound report", Underline::kYes);
    RankEntry node_ranks[kNefNodeCapacity];
    used = rank(c_.nodeneffiles, nodenef.count(), node_ranks);
    files = sum(c_.nodeneffiles, used);
    bytes = sum(c_.nodenefbytes, used);
    out_.printf(
        "  Node number                         Files sent         Bytes "
        "sent\n\n");
    for (int r = 0; r < used; ++r) {
      const int i = node_ranks[r].index;
      out_.printf("%-25s --- %10" PRId64 " %6.2f%% %10" PRId64 " %6.2f%%\n",
                  nodenef.c_name(i), c_.nodeneffiles[i],
                  percent(c_.nodeneffiles[i], files), c_.nodenefbytes[i],
                  percent(c_.nodenefbytes[i], bytes));
    }
    out_.printf("\nTotal of %3d nodes:                %5" PRId64
                "         %10" PRId64 "\n\n",
                nodenef.count(), files, bytes);
  }

  const StatCounters& c_;
  ReportOut out_;
  // The area ranking, walked again by the SqPrv section and the list of
  // areas without traffic.
  RankEntry area_ranks_[kAreaCapacity];
  int area_count_ = 0;
};

}  // namespace

void writeoutput(const StatCounters& counters, int fd) {
  Report report(counters, fd);
  report.write();
}

}  // namespace vorlen

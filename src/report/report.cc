#include "report/report.h"

#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include <unistd.h>

#include "report/model.h"
#include "report/render.h"
#include "base/fatal.h"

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

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string iso_local(std::time_t t) {
  std::tm tm{};
  if (localtime_r(&t, &tm) == nullptr) return std::string();
  char text[64];
  std::snprintf(text, sizeof text, "%04lld-%02d-%02dT%02d:%02d:%02d",
                static_cast<long long>(tm.tm_year) + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return text;
}

std::string utf8_text(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  for_each_character(bytes, [&](char32_t c) { append_utf8(text, c); });
  return text;
}

// ---------------------------------------------------------------------------
// The 80-column text report

// Names are printed by "%-25.*s" with their length: a name never holds a
// NUL, so this is the "%-25s" of the 1996 layout.

namespace {

// The rows of a section with one count and its share (node rows, dupes).
void one_count_rows(ReportOut& out, const ReportSection& section) {
  for (const ReportRow& row : section.rows) {
    out.printf("%-25.*s --- %10" PRId64 "  %6.2f%%\n",
               static_cast<int>(row.name.size()), row.name.data(), row.count[0],
               row.share[0]);
  }
}

// Rows of two counts with their shares: tick areas and NEF nodes.
void two_count_rows(ReportOut& out, const ReportSection& section) {
  for (const ReportRow& row : section.rows) {
    out.printf("%-25.*s --- %10" PRId64 " %6.2f%% %10" PRId64 " %6.2f%%\n",
               static_cast<int>(row.name.size()), row.name.data(), row.count[0],
               row.share[0], row.count[1], row.share[1]);
  }
}

void area_traffic(ReportOut& out, const ReportSection& areas) {
  out.printf(
      "      Area tag                  Tossed Msgs     Scanned Msgs\n\n");
  for (const ReportRow& row : areas.rows) {
    const int n = static_cast<int>(row.name.size());
    if (row.name == "NETMAIL") {
      out.printf("%-25.*s --- %5" PRId64 " %6.2f%%  -\n", n, row.name.data(),
                 row.count[0], row.share[0]);
    } else {
      out.printf("%-25.*s --- %5" PRId64 " %6.2f%%  - %5" PRId64 " %6.2f%% \n",
                 n, row.name.data(), row.count[0], row.share[0], row.count[1],
                 row.share[1]);
    }
  }
  out.printf("\nTotal of %3d areas:         %7" PRId64 "          %7" PRId64
             "\n\n",
             areas.counted, areas.total[0], areas.total[1]);
}

void sqprv(ReportOut& out, const ReportSection& section) {
  centerline(out, "SqPrv report", Underline::kYes);
  out.printf(
      "      Area Tag                Private  Scanned   Public  Scanned\n\n");
  for (const ReportRow& row : section.rows) {
    out.printf("%-25.*s ---   %5" PRId64 "    %5" PRId64 "    %5" PRId64
               "    %5" PRId64 "\n",
               static_cast<int>(row.name.size()), row.name.data(), row.count[0],
               row.count[1], row.count[2], row.count[3]);
  }
  out.printf("\n");
}

void node_section(ReportOut& out, const char* title, const char* header,
                  const ReportSection& section, const char* totals_format) {
  centerline(out, title, Underline::kYes);
  out.printf("%s", header);
  one_count_rows(out, section);
  out.printf(totals_format, section.counted, section.total[0]);
}

void dupes(ReportOut& out, const ReportSection& section) {
  centerline(out, "Dupes", Underline::kYes);
  one_count_rows(out, section);
  out.printf("\n");
}

void areas_without_traffic(ReportOut& out,
                           const std::vector<std::string_view>& tags) {
  const std::size_t m = tags.size();
  if (m == 0) return;
  char title[64];
  if (m == 1) {
    std::snprintf(title, sizeof title, "The following area had no traffic");
  } else {
    std::snprintf(title, sizeof title, "The following %zu areas had no traffic",
                  m);
  }
  centerline(out, title, Underline::kYes);

  // Four cells of at most 49 characters and a line end.
  char line[4 * (kAreaWidth - 1) + 2];
  std::size_t length = 0;
  for (std::size_t k = 0; k < m; ++k) {
    length += static_cast<std::size_t>(
        std::snprintf(line + length, sizeof line - length, "%-20.*s",
                      static_cast<int>(tags[k].size()), tags[k].data()));
    if (k % 4 == 3) {
      // The line end takes the place of the fourth cell's trailing blank;
      // after a tag of 20 or more characters it is added.
      if (line[length - 1] == ' ') {
        line[length - 1] = '\n';
      } else {
        line[length++] = '\n';
      }
      out.write(std::string_view(line, length));
      length = 0;
    }
  }
  if (m <= 3) {
    while (length > 0 && line[length - 1] == ' ') --length;
    centerline(out, std::string_view(line, length), Underline::kNo);
  } else {
    out.write(std::string_view(line, length));
    out.write("\n");
  }
  out.write("\n");
}

void tick(ReportOut& out, const ReportSection& areas,
          const ReportSection& nodes) {
  centerline(out, "Tick log report", Underline::kYes);
  out.printf(
      "      Area tag                      Tossed Files      Scanned "
      "Files\n\n");
  two_count_rows(out, areas);
  out.printf("\nTotal of %3d areas:                %5" PRId64
             "              %5" PRId64 "\n\n",
             areas.counted, areas.total[0], areas.total[1]);

  centerline(out, "Outbound files", Underline::kYes);
  out.printf("  Node number                         Files sent\n\n");
  one_count_rows(out, nodes);
  out.printf("\nTotal of %3d nodes:                %5" PRId64 "\n\n",
             nodes.counted, nodes.total[0]);
}

void nef(ReportOut& out, const ReportSection& areas,
         const ReportSection& nodes) {
  centerline(out, "NEF inbound report", Underline::kYes);
  out.printf(
      "      Area tag                      Tossed files       Tossed bytes  "
      "Aver. dim.\n\n");
  for (const ReportRow& row : areas.rows) {
    out.printf("%-25.*s --- %10" PRId64 " %6.2f%% %10" PRId64
               " %6.2f%% %10" PRId64 "\n",
               static_cast<int>(row.name.size()), row.name.data(), row.count[0],
               row.share[0], row.count[1], row.share[1], row.count[2]);
  }
  out.printf("\nTotal of %3d areas:                %5" PRId64
             "         %10" PRId64 "\n\n",
             areas.counted, areas.total[0], areas.total[1]);

  centerline(out, "NEF outbound report", Underline::kYes);
  out.printf(
      "  Node number                         Files sent         Bytes "
      "sent\n\n");
  two_count_rows(out, nodes);
  out.printf("\nTotal of %3d nodes:                %5" PRId64
             "         %10" PRId64 "\n\n",
             nodes.counted, nodes.total[0], nodes.total[1]);
}

void problems(ReportOut& out, const ProblemsSection& section) {
  centerline(out, "Problems", Underline::kYes);
  out.printf("  Count  First            Last             Tool  Message\n\n");
  for (const ProblemRow& row : section.rows) {
    out.printf("  %5" PRId64 "  %-15.*s  %-15.*s  %-4.*s  %.*s\n", row.count,
               static_cast<int>(row.first.size()), row.first.data(),
               static_cast<int>(row.last.size()), row.last.data(),
               static_cast<int>(row.tool.size()), row.tool.data(),
               static_cast<int>(row.message.size()), row.message.data());
  }
  out.printf("\nTotal of %" PRId64 " problem lines\n\n", section.lines);
  if (section.insecure.empty()) return;
  centerline(out, "Insecure packets", Underline::kYes);
  out.printf("  Node number                         Packets\n\n");
  for (const InsecureRow& row : section.insecure) {
    out.printf("  %-23.*s %19" PRId64 "\n", static_cast<int>(row.node.size()),
               row.node.data(), row.packets);
  }
  out.printf("\nTotal of %3d nodes:            %10" PRId64 " packets\n\n",
             section.insecure_nodes, section.insecure_packets);
}

// One table of traffic over time.
void time_table(ReportOut& out, const char* title, const char* heading,
                const std::vector<TimeRow>& rows, const TimeCounts& undated) {
  centerline(out, title, Underline::kYes);
  out.printf("  %-12s%10s %10s %8s %16s %16s\n\n", heading, "Tossed",
             "Scanned", "Dupes", "Bytes sent", "Msgs received");
  const auto row = [&](const char* label, const TimeCounts& c) {
    out.printf("  %-12s%10" PRId64 " %10" PRId64 " %8" PRId64 " %16" PRId64
               " %16" PRId64 "\n",
               label, c[TimeColumn::kTossed], c[TimeColumn::kScanned],
               c[TimeColumn::kDupes], c[TimeColumn::kBytes],
               c[TimeColumn::kMessages]);
  };
  TimeCounts total;
  if (!undated.empty()) {
    row("undated", undated);
    total.add(undated);
  }
  for (const TimeRow& r : rows) {
    row(r.label.c_str(), r.counts);
    total.add(r.counts);
  }
  out.write("\n");
  row("Total", total);
  out.write("\n");
}

void time_tables(ReportOut& out, const TimeTables& time) {
  if (time.wanted.month) {
    time_table(out, "Traffic by month", "Month", time.months, time.undated);
  }
  if (time.wanted.day) {
    time_table(out, "Traffic by day", "Day", time.days, time.undated);
  }
  if (time.wanted.hour) {
    time_table(out, "Traffic by hour of day, all days added", "Hour",
               time.hours, time.undated);
  }
}

}  // namespace

void write_text(const ReportModel& model, ReportOut& out) {
  char title[80];
  std::snprintf(title, sizeof title, "Squish log report for %.*s through %.*s",
                static_cast<int>(model.firstdate.size()),
                model.firstdate.data(), static_cast<int>(model.lastdate.size()),
                model.lastdate.data());
  centerline(out, title, Underline::kYes);
  area_traffic(out, model.areas);
  if (model.sqprv.shown) sqprv(out, model.sqprv);
  node_section(out, "Outbound packets (uncompressed)",
               "  Node number                         Bytes sent\n\n",
               model.outbound,
               "\nTotal of %3d nodes:           %10" PRId64 " bytes\n\n");
  node_section(out, "Inbound messages",
               "  Node number                      Messages received\n\n",
               model.inbound,
               "\nTotal of %3d nodes:             %8" PRId64 " messages\n\n");
  if (model.dupes.shown) dupes(out, model.dupes);
  areas_without_traffic(out, model.idle_areas);
  if (model.tick_areas.shown) tick(out, model.tick_areas, model.tick_nodes);
  if (model.nef_inbound.shown) nef(out, model.nef_inbound, model.nef_outbound);
  time_tables(out, model.time);
  if (model.problems.shown) problems(out, model.problems);
}

void writeoutput(const StatCounters& counters, int fd,
                 const ReportOptions& options, const TimeBuckets* buckets,
                 const ProblemLines* problems) {
  ReportModel model = make_report_model(counters, options.top, problems);
  if (options.by.any()) {
    static const TimeBuckets kNothingMet;
    model.time =
        make_time_tables(buckets != nullptr ? *buckets : kNothingMet,
                         options.by);
  }
  ReportOut out(fd);
  switch (options.format) {
    case ReportFormat::kText:
      write_text(model, out);
      break;
    case ReportFormat::kJson:
      write_json(model, options, out);
      break;
    case ReportFormat::kHtml:
      write_html(model, options, out);
      break;
  }
  out.flush();
}

}  // namespace vorlen

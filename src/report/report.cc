/*
 * Builds one ReportModel from the counters and optional tables, then passes it to the writer for
 * the chosen format, which sends its output through a ReportOut. Pieces collect in that buffer and
 * reach the descriptor when the next one does not fit, or on flush.
 */
#include "report/report.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/fatal.h"
#include "base/io.h"
#include "report/model.h"
#include "report/render.h"

namespace vorlen {

void ReportOut::printf(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::va_list again;
  // The first vsnprintf uses up args, so a second pass needs its own copy.
  va_copy(again, args);
  const std::size_t room = sizeof buffer_ - used_;
  const int n = std::vsnprintf(buffer_ + used_, room, format, args);
  va_end(args);
  // n leaves out the closing NUL, so the test is strict: with room 10 and n 10, only 9 characters
  // were stored.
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
    // Earlier bytes go out first, which keeps the order even when a text larger than the whole
    // buffer bypasses it.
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
  const int err = vorlen::write_all(fd_, std::string_view(data, size));
  if (err != 0) fatal(with_errno("unable to write report", err));
}

void writeoutput(const StatCounters& counters, int fd,
                 const ReportOptions& options, const TimeBuckets* buckets,
                 const ProblemLines* problems, const TitleYears* years,
                 const ActivityDays* activity) {
  ReportModel model = make_report_model(counters, options.top, problems);
  model.undated_title = options.undated_title;
  if (years != nullptr) {
    model.first_year = years->year_of(DateKind::kFirst, counters.firstdate);
    model.last_year = years->year_of(DateKind::kLast, counters.lastdate);
  }
  if (options.by.any()) {
    // Stands in for a null buckets, so the tables asked for are still made, with nothing counted.
    static const TimeBuckets kNothingMet;
    model.time = make_time_tables(buckets != nullptr ? *buckets : kNothingMet,
                                  options.by);
  }
  if (options.activity) {
    static const ActivityDays kNothingMet;
    model.activity = make_activity_section(
        activity != nullptr ? *activity : kNothingMet, *options.activity,
        options.top, model.shown_texts);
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
  // The destructor does not flush, so without this call the buffered end of the report would be
  // lost.
  out.flush();
}

}  // namespace vorlen

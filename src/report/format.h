#ifndef VORLEN_REPORT_FORMAT_H_
#define VORLEN_REPORT_FORMAT_H_

// A printf for the report's own formats, several times faster than the C
// library's on the rows of a report: it knows only the conversions the
// report uses, and leaves everything else to vsnprintf.

#include <cstdarg>
#include <cstddef>

namespace vorlen {

// Formats `args` by `format` into `out`, which holds `room` bytes, as
// vsnprintf would, and returns the length of the text (no NUL is added).
// Returns -1 when the text does not fit in `room`, or when the format holds
// anything but %%, %s, %d, %ld and %f with the '-' flag, a width (a number
// or '*') and a precision (a number): the caller then formats the same
// arguments with vsnprintf.
//
// %f is rounded as the C library rounds it: to the nearest, and an exact
// half to the even digit. Values it cannot convert exactly itself (negative,
// 1e9 or more, or with more than nine decimals) go through snprintf.
int format_report_text(char* out, std::size_t room, const char* format,
                       std::va_list args);

// snprintf through format_report_text: the same result and return value.
int format_report(char* out, std::size_t room, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

}  // namespace vorlen

#endif  // VORLEN_REPORT_FORMAT_H_

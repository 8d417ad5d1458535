#ifndef VORLEN_LOG_COLUMNS_H_
#define VORLEN_LOG_COLUMNS_H_

// Where things stand in a line of the log, as the tosser and its companion
// tools write it:
//
//   "! 22 Nov 02:00:04 SQSH Begin, v1.11"
//    0 2               17   23
//
// a mark in column 0, the time stamp in columns 2 to 16 (time/time.h), a
// blank, the tool's tag from column 18, a blank and the message from
// column 23; a tosser summary line has its area tag at column 26.

#include <cstddef>

#include "time/time.h"

namespace vorlen::columns {

constexpr std::size_t kMark = 0;
constexpr std::size_t kStamp = kStampColumn;  // 2
constexpr std::size_t kStampLength = kStampBytes;  // 15
// The blank before the tag: handlers test " SQSH " and the like here.
constexpr std::size_t kBeforeTag = kStampEnd;  // 17
constexpr std::size_t kTool = 18;
constexpr std::size_t kToolLength = 4;
constexpr std::size_t kMessage = 23;
constexpr std::size_t kSummaryTag = 26;

}  // namespace vorlen::columns

#endif  // VORLEN_LOG_COLUMNS_H_

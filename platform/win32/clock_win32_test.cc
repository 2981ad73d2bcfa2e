// The local time against the system's own UTC time.
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/clock.h"
#include "platform/win32/windows_api.h"

namespace {

// Whole seconds since 1601 of `time`.
std::int64_t Seconds(const SYSTEMTIME& time) {
  // Joins the two 32-bit halves into one count of 100-nanosecond ticks. The division drops the
  // fraction: 19,999,999 ticks are 1 second.
  FILETIME file_time;
  EXPECT_TRUE(SystemTimeToFileTime(&time, &file_time));
  return static_cast<std::int64_t>(
             (static_cast<std::uint64_t>(file_time.dwHighDateTime) << 32) |
             file_time.dwLowDateTime) /
         10000000;
}

TEST(LocalTimeTest, LessItsOffsetIsTheSystemsUtcTime) {
  SYSTEMTIME before;
  GetSystemTime(&before);
  // Read between two UTC readings, so a second that ends during the test cannot fail it.
  const LocalTime now = SystemClock().LocalNow();
  SYSTEMTIME after;
  GetSystemTime(&after);
  SYSTEMTIME local = {};
  local.wYear = static_cast<WORD>(now.year);
  local.wMonth = static_cast<WORD>(now.month);
  local.wDay = static_cast<WORD>(now.day);
  local.wHour = static_cast<WORD>(now.hour);
  local.wMinute = static_cast<WORD>(now.minute);
  local.wSecond = static_cast<WORD>(now.second);
  // Local time at +60 minutes showing 13:00 less 3600 seconds gives 12:00 UTC.
  const std::int64_t utc = Seconds(local) - now.utc_offset_minutes * 60LL;
  EXPECT_GE(utc, Seconds(before));
  EXPECT_LE(utc, Seconds(after));
}

}  // namespace

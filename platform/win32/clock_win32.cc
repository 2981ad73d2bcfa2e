// Time on Windows: the standard library's steady clock, and the system's
// local time.
#include <chrono>
#include <cstdint>

#include "platform/clock.h"
#include "platform/win32/windows_api.h"

namespace {

// 100-nanosecond intervals since 1601.
std::int64_t Ticks(const SYSTEMTIME& time) {
  FILETIME file_time;
  if (!SystemTimeToFileTime(&time, &file_time)) return 0;
  return static_cast<std::int64_t>(
      (static_cast<std::uint64_t>(file_time.dwHighDateTime) << 32) |
      file_time.dwLowDateTime);
}

class SteadyClock : public Clock {
 public:
  std::int64_t NowMilliseconds() override {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }

  LocalTime LocalNow() override {
    SYSTEMTIME utc;
    GetSystemTime(&utc);
    SYSTEMTIME local;
    // The zone's rules for that moment, summer time included.
    if (!SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) local = utc;
    constexpr std::int64_t kTicksPerMinute = 60LL * 10000000LL;
    return {local.wYear,
            local.wMonth,
            local.wDay,
            local.wHour,
            local.wMinute,
            local.wSecond,
            static_cast<int>((Ticks(local) - Ticks(utc)) / kTicksPerMinute)};
  }
};

}  // namespace

Clock& SystemClock() {
  static SteadyClock clock;
  return clock;
}

// Time on Linux: the kernel's coarse monotonic clock, and the C library's
// local time.
#include <time.h>

#include "platform/clock.h"

namespace {

// The coarse clock moves in steps of the kernel's timer tick (a few
// milliseconds) and costs a few nanoseconds to read, where the precise one
// costs tens: a package download reads it after every 128-byte receive, only
// to pace the progress window's message pump at 33 ms.
class CoarseMonotonicClock : public Clock {
 public:
  std::int64_t NowMilliseconds() override {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 +
           now.tv_nsec / 1000000;
  }

  LocalTime LocalNow() override {
    const time_t now = time(nullptr);
    tm local;
    if (localtime_r(&now, &local) == nullptr) {
      gmtime_r(&now, &local);
      local.tm_gmtoff = 0;
    }
    return {local.tm_year + 1900,
            local.tm_mon + 1,
            local.tm_mday,
            local.tm_hour,
            local.tm_min,
            local.tm_sec,
            static_cast<int>(local.tm_gmtoff / 60)};
  }
};

}  // namespace

Clock& SystemClock() {
  static CoarseMonotonicClock clock;
  return clock;
}

// The coarse clock against the standard library's precise steady clock.
#include <chrono>

#include <gtest/gtest.h>

#include "platform/clock.h"

namespace {

std::int64_t PreciseMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

TEST(CoarseClockTest, TrailsTheSteadyClockByLessThanATick) {
  Clock& clock = SystemClock();
  std::int64_t last = clock.NowMilliseconds();
  for (int i = 0; i < 100000; ++i) {
    const std::int64_t before = PreciseMilliseconds();
    const std::int64_t now = clock.NowMilliseconds();
    const std::int64_t after = PreciseMilliseconds();
    // Both count from the same moment; the coarse one lags by one timer
    // tick (a second at most, on a processor that runs without a periodic
    // tick). Milliseconds mistaken for another unit, or another clock, are
    // far outside.
    ASSERT_LE(now, after);
    ASSERT_GE(now, before - 1000);
    ASSERT_GE(now, last) << "went backwards";
    last = now;
  }
}

}  // namespace

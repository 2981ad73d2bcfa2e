// The coarse clock against the standard library's precise steady clock, and
// the local time against the C library's.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <string>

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

// Seconds since 1970 of what `time` says, by its own offset.
std::int64_t EpochSeconds(const LocalTime& time) {
  // Days since 1970 of a date in the proleptic Gregorian calendar.
  const int y = time.year - (time.month <= 2);
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int year_of_era = y - era * 400;
  const int day_of_year =
      (153 * (time.month + (time.month > 2 ? -3 : 9)) + 2) / 5 + time.day - 1;
  const int day_of_era =
      year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  const std::int64_t days = era * 146097LL + day_of_era - 719468;
  return days * 86400 + time.hour * 3600 + time.minute * 60 + time.second -
         time.utc_offset_minutes * 60LL;
}

TEST(LocalTimeTest, NamesTheMomentNowWithTheZonesOffset) {
  const char* saved = getenv("TZ");
  const std::string kept = saved ? saved : "";
  struct Case {
    const char* zone;
    int offset;
  } cases[] = {{"UTC0", 0}, {"EST5", -300}, {"IST-5:30", 330}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zone);
    setenv("TZ", c.zone, 1);
    tzset();
    const std::int64_t before = time(nullptr);
    const LocalTime now = SystemClock().LocalNow();
    const std::int64_t after = time(nullptr);
    EXPECT_EQ(now.utc_offset_minutes, c.offset);
    EXPECT_GE(EpochSeconds(now), before);
    EXPECT_LE(EpochSeconds(now), after);
  }
  if (saved)
    setenv("TZ", kept.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

}  // namespace

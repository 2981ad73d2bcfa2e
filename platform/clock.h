// Time: steady time for pacing work (how often the progress window
// repaints, how long an attempt took) and the wall clock for the run log.
#pragma once

#include <cstdint>

/// A moment of the wall clock in the user's time zone.
struct LocalTime {
  int year = 1970;
  int month = 1;  // 1 to 12
  int day = 1;    // 1 to 31
  int hour = 0;
  int minute = 0;
  int second = 0;
  int utc_offset_minutes = 0;  // local time minus UTC: east is positive
  bool operator==(const LocalTime&) const = default;
};

class Clock {
 public:
  virtual ~Clock() = default;
  /// Milliseconds since some fixed moment; never goes backwards.
  virtual std::int64_t NowMilliseconds() = 0;
  /// The wall-clock time now, to the second, in the user's time zone; in
  /// UTC where the zone cannot be told.
  virtual LocalTime LocalNow() = 0;
};

/// The system's clock. Its steady time is the standard library's on
/// Windows, and the kernel's coarse monotonic clock on Linux, which is
/// cheap enough to read at every receive of a download.
Clock& SystemClock();

// Steady time for pacing work (how often the progress window repaints).
#pragma once

#include <cstdint>

class Clock {
 public:
  virtual ~Clock() = default;
  /// Milliseconds since some fixed moment; never goes backwards.
  virtual std::int64_t NowMilliseconds() = 0;
};

/// The system's steady clock: the standard library's on Windows, the
/// kernel's coarse monotonic clock on Linux, which is cheap enough to read
/// at every receive of a download.
Clock& SystemClock();

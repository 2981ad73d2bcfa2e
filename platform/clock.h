// Steady time for pacing work (how often the progress window repaints).
#pragma once

#include <cstdint>

class Clock {
 public:
  virtual ~Clock() = default;
  /// Milliseconds since some fixed moment; never goes backwards.
  virtual std::int64_t NowMilliseconds() = 0;
};

/// The standard library's steady clock; the same on every platform.
Clock& SystemClock();

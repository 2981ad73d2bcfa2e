// The low-speed limit of a transfer: too few bytes in a window of time end
// the attempt, however steadily they trickle in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

#include "platform/clock.h"

class LowSpeedLimit {
 public:
  /// Fewer than `bytes` in any `window_ms` from now on fail.
  LowSpeedLimit(Clock& clock, std::int64_t bytes, std::int64_t window_ms);

  /// Records `count` bytes as arriving now.
  void Arrived(std::size_t count);

  /// How long the transfer may still wait for its next bytes before too few
  /// will have arrived in the window; 0 or less once they have. Arrivals
  /// within a tenth of a second count as one, at the first of them.
  std::int64_t MillisecondsLeft();

 private:
  struct Arrival {
    std::int64_t at;
    std::int64_t bytes;
  };
  Clock& clock_;
  const std::int64_t bytes_;
  const std::int64_t window_ms_;
  const std::int64_t start_;
  std::deque<Arrival> arrivals_;  // within the last window, oldest first
};

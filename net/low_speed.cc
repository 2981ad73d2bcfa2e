// The low-speed limit of a transfer.
#include "net/low_speed.h"

#include <algorithm>

namespace {

// Arrivals this close together are kept as one, so that the record stays
// short at any speed.
constexpr std::int64_t kGrainMs = 100;

}  // namespace

LowSpeedLimit::LowSpeedLimit(Clock& clock, std::int64_t bytes,
                             std::int64_t window_ms)
    : clock_(clock),
      bytes_(bytes),
      window_ms_(window_ms),
      start_(clock.NowMilliseconds()) {}

void LowSpeedLimit::Arrived(std::size_t count) {
  const std::int64_t now = clock_.NowMilliseconds();
  if (!arrivals_.empty() && now - arrivals_.back().at < kGrainMs)
    arrivals_.back().bytes += static_cast<std::int64_t>(count);
  else
    arrivals_.push_back({now, static_cast<std::int64_t>(count)});
  while (arrivals_.front().at <= now - window_ms_) arrivals_.pop_front();
}

std::int64_t LowSpeedLimit::MillisecondsLeft() {
  // The window stays full enough until the arrival that completes `bytes_`
  // counting back from the newest has left it.
  std::int64_t deadline = start_ + window_ms_;
  std::int64_t counted = 0;
  for (auto arrival = arrivals_.rbegin(); arrival != arrivals_.rend();
       ++arrival) {
    counted += arrival->bytes;
    if (counted >= bytes_) {
      deadline = std::max(deadline, arrival->at + window_ms_);
      break;
    }
  }
  return deadline - clock_.NowMilliseconds();
}

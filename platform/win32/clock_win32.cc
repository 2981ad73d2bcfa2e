// The steady clock of the standard library, for Windows.
#include <chrono>

#include "platform/clock.h"

namespace {

class SteadyClock : public Clock {
 public:
  std::int64_t NowMilliseconds() override {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
};

}  // namespace

Clock& SystemClock() {
  static SteadyClock clock;
  return clock;
}

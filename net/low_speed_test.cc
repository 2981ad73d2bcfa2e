#include "net/low_speed.h"

#include <gtest/gtest.h>

#include "platform/testing/fake_platform.h"

namespace {

class LowSpeedTest : public ::testing::Test {
 protected:
  FakeClock clock_;
};

}  // namespace

TEST_F(LowSpeedTest, TheFirstWindowStartsWithTheTransfer) {
  clock_.now = 5000;
  LowSpeedLimit limit(clock_, 1024, 60000);
  EXPECT_EQ(limit.MillisecondsLeft(), 60000);
  clock_.now += 59000;
  limit.Arrived(1023);
  EXPECT_EQ(limit.MillisecondsLeft(), 1000);
  clock_.now += 1000;
  EXPECT_LE(limit.MillisecondsLeft(), 0);
}

TEST_F(LowSpeedTest, AWindowThatHeldEnoughKeepsTheTransferGoing) {
  LowSpeedLimit limit(clock_, 1024, 60000);
  clock_.now = 10000;
  limit.Arrived(2000);
  // Enough came at 10 s: the next 60 seconds may pass in silence.
  EXPECT_EQ(limit.MillisecondsLeft(), 60000);
  clock_.now = 69000;
  EXPECT_EQ(limit.MillisecondsLeft(), 1000);
  clock_.now = 70000;
  EXPECT_LE(limit.MillisecondsLeft(), 0);
}

TEST_F(LowSpeedTest, ADripNeverFillsAWindow) {
  // One byte every 20 seconds: within the 30-second receive limit, but
  // three bytes a minute.
  LowSpeedLimit limit(clock_, 1024, 60000);
  for (int i = 0; i < 3; ++i) {
    EXPECT_GT(limit.MillisecondsLeft(), 0) << i;
    clock_.now += 20000;
    limit.Arrived(1);
  }
  EXPECT_LE(limit.MillisecondsLeft(), 0);
}

TEST_F(LowSpeedTest, ASlowButLiveServerNeverRunsOut) {
  // 2 KiB a second in 128-byte pieces, for ten minutes.
  LowSpeedLimit limit(clock_, 1024, 60000);
  for (int i = 0; i < 16 * 600; ++i) {
    clock_.now += 62;
    limit.Arrived(128);
    ASSERT_GT(limit.MillisecondsLeft(), 59000) << i;
  }
}

TEST_F(LowSpeedTest, EveryWindowCountsNotOnlyTheFirst) {
  LowSpeedLimit limit(clock_, 1024, 60000);
  clock_.now = 1000;
  limit.Arrived(5000);  // a burst at first...
  for (int i = 0; i < 6; ++i) {
    clock_.now += 10000;
    limit.Arrived(100);  // ...then 600 bytes a minute
  }
  // The burst left the window at 61 s.
  EXPECT_LE(limit.MillisecondsLeft(), 0);
}

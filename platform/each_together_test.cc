/*
 * Checks with one atomic counter per index that each call runs exactly once, with and without
 * failures, and which exception reaches the caller.
 */
#include "platform/each_together.h"

#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

TEST(EachTogetherTest, EveryCallRunsOnceWhateverTheThreads) {
  // 0 must still work, on the calling thread alone.
  for (std::size_t most : {0u, 1u, 3u, 64u}) {
    SCOPED_TRACE(most);
    std::vector<std::atomic<int>> calls(100);
    EachTogether(calls.size(), most, [&](std::size_t i) { ++calls[i]; });
    for (const std::atomic<int>& count : calls) EXPECT_EQ(count.load(), 1);
  }
  // With no indices, even the calling thread must not make a call.
  EachTogether(0, 8, [](std::size_t) { FAIL(); });
}

TEST(EachTogetherTest, AFailureStopsNoOtherCallAndTheFirstIsThrown) {
  std::vector<std::atomic<int>> calls(50);
  try {
    EachTogether(calls.size(), 8, [&](std::size_t i) {
      ++calls[i];
      // Index 30 may throw before 7 does; the lower one must win in either order.
      if (i == 7 || i == 30) throw std::runtime_error(std::to_string(i));
    });
    FAIL() << "nothing thrown";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "7");
  }
  for (const std::atomic<int>& count : calls) EXPECT_EQ(count.load(), 1);
}

#include "net/body_length.h"

#include <gtest/gtest.h>

#include "base/failure.h"

TEST(BodyLengthTest, CountsInSixtyFourBitsPastTwoAndFourGiB) {
  struct Case {
    std::optional<std::int64_t> expected;
    std::vector<std::size_t> receives;
    std::vector<std::size_t> taken;
    bool complete;
  } cases[] = {
      {10, {4, 4, 4}, {4, 4, 2}, true},
      {10, {4, 4}, {4, 4}, false},
      {0, {5}, {0}, true},
      {std::nullopt, {5, 7}, {5, 7}, false},
      // Around 2 GiB and 4 GiB, in large steps: the counts go on past them.
      {4294967297, {2147483647, 2147483647, 5}, {2147483647, 2147483647, 3},
       true},
      {4294967296, {4294967295u, 4294967295u}, {4294967295u, 1}, true},
      {std::nullopt, {4294967295u, 4294967295u}, {4294967295u, 4294967295u},
       false},
  };
  for (const Case& c : cases) {
    BodyLength length(c.expected);
    std::int64_t sum = 0;
    for (std::size_t i = 0; i < c.receives.size(); ++i) {
      // On a 32-bit system a receive cannot be this large; the count can.
      if (c.receives[i] != static_cast<std::size_t>(c.receives[i])) continue;
      EXPECT_EQ(length.Take(c.receives[i]), c.taken[i]) << i;
      sum += static_cast<std::int64_t>(c.taken[i]);
    }
    EXPECT_EQ(length.counted(), sum);
    EXPECT_EQ(length.complete(), c.complete);
    if (c.complete || !c.expected)
      EXPECT_NO_THROW(length.CheckEnd());
    else
      EXPECT_THROW(length.CheckEnd(), Failure);
  }
}

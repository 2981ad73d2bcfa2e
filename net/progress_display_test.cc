#include "net/progress_display.h"

#include <gtest/gtest.h>

#include "base/failure.h"
#include "platform/testing/fake_platform.h"

TEST(ProgressTest, BarPositionAndLabel) {
  struct Case {
    std::int64_t counter;
    std::int64_t content_length;
    std::int64_t position;
    const char* label;
  };
  const Case cases[] = {
      {1500000, 2000000, 75, "1,464 KByte / 1,953 KByte"},
      {512, 1000, 51, "0 KByte / 0 KByte"},
      // Halves go to the even neighbour.
      {1, 8, 12, "0 KByte / 0 KByte"},
      {3, 8, 38, "0 KByte / 0 KByte"},
      {5, 8, 62, "0 KByte / 0 KByte"},
      // 23 / 40 * 100 is 57.5 in long double but falls short of it in double.
      {23, 40, 58, "0 KByte / 0 KByte"},
      {1023, 1024, 100, "0 KByte / 1 KByte"},
      {1024, 2048, 50, "1 KByte / 2 KByte"},
      {0, 2147483647, 0, "0 KByte / 2,097,151 KByte"},
      {2147483647, 2147483647, 100, "2,097,151 KByte / 2,097,151 KByte"},
      // Past 2 GiB and 4 GiB the counts go on.
      {2147483648, 4294967296, 50, "2,097,152 KByte / 4,194,304 KByte"},
      {4294967296, 4294967297, 100, "4,194,304 KByte / 4,194,304 KByte"},
      {4294967297, 8589934592, 50, "4,194,304 KByte / 8,388,608 KByte"},
      // An empty body is whole at once.
      {0, 0, 100, "0 KByte / 0 KByte"},
      // More than Content-Length: not clamped here.
      {3000, 1000, 300, "2 KByte / 0 KByte"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.counter) + " of " +
                 std::to_string(c.content_length));
    EXPECT_EQ(BarPosition(c.counter, c.content_length), c.position);
    EXPECT_EQ(ProgressLabel(c.counter, c.content_length, ","), c.label);
  }
  // Without a length the label tells what has come.
  EXPECT_EQ(ProgressLabel(1500000, std::nullopt, ","), "1,464 KByte");
  EXPECT_EQ(ProgressLabel(5368709120, std::nullopt, "."), "5.242.880 KByte");
}

TEST(ProgressTest, GroupsThousandsWithTheUsersSeparator) {
  struct Case {
    std::int64_t value;
    const char* separator;
    const char* text;
  } cases[] = {
      {0, ",", "0"},
      {999, ",", "999"},
      {1000, ",", "1,000"},
      {1234567, ".", "1.234.567"},
      {-1234, ",", "-1,234"},
      {-999, ",", "-999"},
      {1234567, "", "1234567"},
      {12345, "\xE2\x80\xAF", "12\xE2\x80\xAF" "345"},  // narrow no-break space
  };
  for (const Case& c : cases)
    EXPECT_EQ(GroupThousands(c.value, c.separator), c.text) << c.value;
}

namespace {

class ProgressDisplayTest : public ::testing::Test {
 protected:
  FakePlatform fake_;
  std::unique_ptr<ProgressWindow> window_ = fake_.ui.CreateProgressWindow();
};

}  // namespace

TEST_F(ProgressDisplayTest, ChangesTheWindowOnlyWhenWhatItShowsChanges) {
  fake_.ui.thousands_separator = ".";
  fake_.clock.step = 40;  // every call comes after the interval
  ProgressDisplay display(*window_, fake_.ui, fake_.clock);
  for (std::int32_t counter : {0, 128, 256, 1024, 1100, 10240, 10240, 20480})
    display.Show(counter, 10240, false);
  EXPECT_EQ(fake_.ui.progress,
            (std::vector<std::string>{
                "open",
                // The bar starts at 0, so the first position is no change.
                "label 0 KByte / 10 KByte",
                "bar 1",
                "bar 2",
                "bar 10",
                "label 1 KByte / 10 KByte",
                "bar 11",
                "bar 100",
                "label 10 KByte / 10 KByte",
                // Past Content-Length the bar stays at its end.
                "label 20 KByte / 10 KByte",
            }));
}

TEST_F(ProgressDisplayTest, ShowsAndLetsMessagesRunAboutThirtyTimesASecond) {
  fake_.clock.step = 10;  // every block takes 10 ms
  ProgressDisplay display(*window_, fake_.ui, fake_.clock);
  for (int block = 0; block < 100; ++block)
    display.Show(block * 1024, 100 * 1024, false);
  // Right away, then whenever 33 ms have passed: every fourth block, the
  // bar and the label with it.
  EXPECT_EQ(fake_.ui.message_pumps, 25);
  std::vector<std::string> shown(fake_.ui.progress.begin() + 1,
                                 fake_.ui.progress.begin() + 5);
  EXPECT_EQ(shown, (std::vector<std::string>{"label 0 KByte / 100 KByte",
                                             "bar 4", "label 4 KByte / 100 KByte",
                                             "bar 8"}));
  // The end is always shown.
  display.Show(100 * 1024, 100 * 1024, true);
  EXPECT_EQ(fake_.ui.message_pumps, 26);
  EXPECT_EQ(fake_.ui.progress.back(), "label 100 KByte / 100 KByte");
  display.Show(100 * 1024, 100 * 1024, true);
  EXPECT_EQ(fake_.ui.message_pumps, 27);
}

TEST_F(ProgressDisplayTest, WithoutALengthTheBarHasNoEnd) {
  fake_.clock.step = 40;
  ProgressDisplay display(*window_, fake_.ui, fake_.clock);
  for (std::int64_t counter : {0, 512, 1024, 1100, 4096})
    display.Show(counter, std::nullopt, false);
  EXPECT_EQ(fake_.ui.progress,
            (std::vector<std::string>{"open", "bar without an end",
                                      "label 0 KByte", "label 1 KByte",
                                      "label 4 KByte"}));
}

TEST_F(ProgressDisplayTest, AWindowTheUserClosedStopsTheDownload) {
  // Asked each time messages have run: the user closes it at the third.
  fake_.plan.Fail("close-window").At(3);
  fake_.clock.step = 50;
  ProgressDisplay display(*window_, fake_.ui, fake_.clock);
  display.Show(0, 1000, false);
  display.Show(100, 1000, false);
  try {
    display.Show(200, 1000, false);
    ADD_FAILURE() << "no failure";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.kind(), ErrorKind::kCancelled);
  }
  EXPECT_TRUE(display.StopAsked());
  EXPECT_EQ(fake_.ui.message_pumps, 3);
}

#include "app/process_control.h"

#include <gtest/gtest.h>

#include "platform/testing/fake_platform.h"

TEST(BuildLaunchCommandLineTest, JoinsArgumentsAfterTwoBlanks) {
  struct Case {
    std::vector<std::string> arguments;
    std::string command_line;
  } cases[] = {
      {{}, "Velto20.exe"},
      {{"-open", "report.txt"}, "Velto20.exe  -open report.txt"},
      // A quoted argument with a blank is not quoted again.
      {{"my file.txt"}, "Velto20.exe  my file.txt"},
      {{" "}, "Velto20.exe"},
      {{"", "\t"}, "Velto20.exe"},
      // The untrimmed text follows the name once it is not blank.
      {{"a", " "}, "Velto20.exe  a  "},
  };
  for (const auto& c : cases)
    EXPECT_EQ(BuildLaunchCommandLine("Velto20.exe", c.arguments),
              c.command_line);
}

TEST(SameExeNameTest, FoldsOnlyAsciiLetters) {
  EXPECT_TRUE(SameExeName("velto20.exe", "Velto20.exe"));
  EXPECT_TRUE(SameExeName("VELTO20.EXE", "Velto20.exe"));
  EXPECT_FALSE(SameExeName("Velto20.ex", "Velto20.exe"));
  EXPECT_FALSE(SameExeName("Velto20.exe ", "Velto20.exe"));
  // Accented letters in another case (Latin-1 e-acute / E-acute) differ.
  EXPECT_FALSE(SameExeName("V\xE9lto.exe", "V\xC9lto.exe"));
  EXPECT_TRUE(SameExeName("V\xE9LTO.exe", "v\xE9lto.EXE"));
  // '@' and '`' sit next to the letters and must not be folded.
  EXPECT_FALSE(SameExeName("@", "`"));
}

TEST(KillProcessByNameTest, TerminatesEveryMatchWithExitCodeZero) {
  FakePlatform fake;
  fake.processes.running = {{10, "velto20.exe"},
                            {11, "update"},
                            {12, "VELTO20.EXE"},
                            {13, "Velto20.exe.bak"}};
  KillProcessByName(fake.processes, "Velto20.exe");
  using Kill = std::pair<std::uint32_t, std::uint32_t>;
  EXPECT_EQ(fake.processes.terminated,
            (std::vector<Kill>{{10, 0}, {12, 0}}));
}

TEST(ActivatePreviousInstanceTest, MarkerOutcomes) {
  struct Case {
    const char* name;
    MarkerResult marker;
    std::optional<WindowRef> window;
    bool iconic;
    bool result;
    std::vector<std::string> log;
  } cases[] = {
      {"first copy", MarkerResult::kCreated, 7, false, false, {}},
      {"marker failed", MarkerResult::kFailed, 7, false, false, {}},
      {"other copy, minimised", MarkerResult::kAlreadyExists, 7, true, true,
       {"show normal 7"}},
      {"other copy, shown", MarkerResult::kAlreadyExists, 7, false, true,
       {"foreground 7"}},
      {"other copy, no window", MarkerResult::kAlreadyExists, std::nullopt,
       false, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform fake;
    fake.processes.marker = c.marker;
    fake.ui.other_window = c.window;
    fake.ui.other_iconic = c.iconic;
    EXPECT_EQ(ActivatePreviousInstance(fake.processes, fake.ui, "Autoupdate"),
              c.result);
    EXPECT_EQ(fake.processes.marker_names,
              std::vector<std::string>{"SemaphoreName"});
    EXPECT_EQ(fake.log, c.log);
    if (c.marker == MarkerResult::kAlreadyExists)
      EXPECT_EQ(fake.ui.searched_titles,
                std::vector<std::string>{"Autoupdate"});
    else
      EXPECT_TRUE(fake.ui.searched_titles.empty());
  }
}

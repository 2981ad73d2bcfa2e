#include "app/process_control.h"

#include <gtest/gtest.h>

#include "platform/testing/fake_platform.h"

TEST(BuildLaunchCommandTest, KeepsEveryArgumentWhole) {
  struct Case {
    const char* name;
    ProgramArguments arguments;
    std::string command_line;
    std::vector<std::string> passed;
  } cases[] = {
      {"none", {}, "Velto20.exe", {}},
      {"two", {{"-open", "report.txt"}}, "Velto20.exe  -open report.txt",
       {"-open", "report.txt"}},
      {"a blank inside an argument", {{"-open", "report 1.txt"}},
       "Velto20.exe  -open \"report 1.txt\"", {"-open", "report 1.txt"}},
      {"empty, a quote, a tab", {{"", "say \"hi\"", "a\tb"}},
       "Velto20.exe  \"\" \"say \\\"hi\\\"\" \"a\tb\"",
       {"", "say \"hi\"", "a\tb"}},
      {"only blank ones", {{" ", "", "\t"}}, "Velto20.exe", {}},
      {"a blank one beside others", {{"a", " "}}, "Velto20.exe  a \" \"",
       {"a", " "}},
      // Where the system gives a text, it is passed on exactly as given.
      {"Windows text", {{"-open", "C:\\My Dir\\", "next"},
                        "-open \"C:\\My Dir\\\" next  "},
       "Velto20.exe  -open \"C:\\My Dir\\\" next  ",
       {"-open", "C:\\My Dir\\", "next"}},
      {"Windows text of blank arguments", {{" ", ""}, "\" \" \"\""},
       "Velto20.exe", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LaunchCommand command = BuildLaunchCommand("Velto20.exe", c.arguments);
    EXPECT_EQ(command.program, "Velto20.exe");
    EXPECT_EQ(command.command_line, c.command_line);
    EXPECT_EQ(command.arguments, c.passed);
  }
}

TEST(KillProgramProcessesTest, EndsOnlyThisInstallationsMainProgram) {
  FakePlatform fake;
  fake.processes.running = {{10, "/install/Velto20.exe"},
                            {11, "/install/update"},
                            {12, "/other/Velto20.exe"},
                            {13, "/install/Velto20.exe"}};
  KillProgramProcesses(fake.processes, "/install/Velto20.exe");
  using Kill = std::pair<std::uint32_t, std::uint32_t>;
  EXPECT_EQ(fake.processes.terminated,
            (std::vector<Kill>{{10, 0}, {13, 0}}));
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

// Start-up and the ways a run ends, through fakes.
#include <gtest/gtest.h>

#include "app/install_paths.h"
#include "app/update_run.h"
#include "platform/testing/fake_platform.h"

namespace {

class RunTest : public ::testing::Test {
 protected:
  Ending Run(std::vector<std::string> arguments = {"-open", "report.txt"}) {
    return UpdateRun(fake_.platform, std::move(arguments)).Run();
  }

  const std::string settings_ = "/install/main_serial.txt";
  FakePlatform fake_;
};

}  // namespace

TEST(InstallPathsTest, EveryFileLiesInTheExecutablesFolder) {
  const InstallPaths paths = InstallPathsIn("/install/");
  EXPECT_EQ(paths.folder, "/install/");
  EXPECT_EQ(paths.settings_file, "/install/main_serial.txt");
  EXPECT_EQ(paths.package_file, "/install/u.zip");
  EXPECT_EQ(paths.main_program, "Velto20.exe");
}

TEST_F(RunTest, RefusedWhenAnotherCopyRuns) {
  fake_.processes.marker = MarkerResult::kAlreadyExists;
  fake_.files.files[settings_] = "x";
  EXPECT_EQ(Run(), Ending::kRefused);
  EXPECT_EQ(fake_.processes.marker_names,
            std::vector<std::string>{"SemaphoreName"});
  EXPECT_TRUE(fake_.processes.started.empty());
  EXPECT_TRUE(fake_.ui.boxes.empty());
  EXPECT_EQ(fake_.ui.quit_requests, 0);
}

TEST_F(RunTest, NoSettingsFileLaunchesAtOnce) {
  EXPECT_EQ(Run(), Ending::kLaunched);
  EXPECT_EQ(fake_.log, (std::vector<std::string>{
                           "start Velto20.exe  -open report.txt", "quit"}));
}

TEST_F(RunTest, SettingsAreReadAndTrimmed) {
  fake_.files.files[settings_] =
      " http://h/u.zip\r\n2.9\r\nhttp://h/v.txt\r\n192.0.2.10";
  // Nothing answers: the document's second attempt goes to the settings'
  // fallback address, and the run goes on to the launch.
  EXPECT_EQ(Run({}), Ending::kLaunched);
  EXPECT_EQ(fake_.tcp.opened,
            (std::vector<TcpPeer>{{"h", "", 80}, {"", "192.0.2.10", 80}}));
  EXPECT_EQ(fake_.tcp.sent, std::vector<std::string>{});
  EXPECT_EQ(fake_.processes.started, std::vector<std::string>{"Velto20.exe"});

  // With a newer version and a document that names no package, the
  // package comes from settings line 1.
  fake_.log.clear();
  FakeConnection document;
  document.chunks = {"H\r\n\r\nVersion=3.0\n"};
  fake_.tcp.connections = {document};
  EXPECT_EQ(Run({}), Ending::kAbandoned);
  EXPECT_EQ(fake_.log.back(), "browse http://h/u.zip");
}

TEST_F(RunTest, UnreadableSettingsFileAbandonsTheRunAfterTheFailureBox) {
  fake_.files.files[settings_] = "";
  fake_.plan.Fail("read").On(settings_).As(ErrorKind::kAccessDenied,
                                           "File access denied");
  EXPECT_EQ(Run(), Ending::kAbandoned);
  EXPECT_EQ(fake_.ui.boxes,
            (std::vector<ShownBox>{
                {"Update", "File access denied.", BoxIcon::kError}}));
  EXPECT_TRUE(fake_.processes.started.empty());
  EXPECT_EQ(fake_.ui.quit_requests, 0);
}

TEST(RunProgramTest, LoopRunsOnlyWhenTheRunWasNotRefused) {
  for (MarkerResult marker :
       {MarkerResult::kCreated, MarkerResult::kAlreadyExists}) {
    FakePlatform fake;
    fake.processes.marker = marker;
    EXPECT_EQ(RunProgram(fake.platform, {}), 0);
    EXPECT_EQ(fake.ui.title, "Update");
    std::vector<std::string> expected = {"initialize"};
    if (marker == MarkerResult::kCreated)
      expected.insert(expected.end(),
                      {"start Velto20.exe", "quit", "loop Autoupdate 252x0"});
    EXPECT_EQ(fake.log, expected);
  }
}

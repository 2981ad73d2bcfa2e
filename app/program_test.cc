// Start-up and the ways a run ends, through fakes.
#include <gtest/gtest.h>

#include <functional>

#include "app/install_paths.h"
#include "app/update_run.h"
#include "platform/testing/fake_platform.h"
#include "platform/testing/zip_builder.h"

namespace {

class RunTest : public ::testing::Test {
 protected:
  Ending Run(std::vector<std::string> arguments = {"-open", "report.txt"}) {
    return UpdateRun(fake_.platform, {std::move(arguments)}).Run();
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
  EXPECT_EQ(paths.main_program_path, "/install/Velto20.exe");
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
  EXPECT_EQ(fake_.processes.started.back().command_line, "Velto20.exe");

  // With a newer version and a document that names no package, the
  // package comes from settings line 1.
  fake_.log.clear();
  fake_.processes.started.clear();
  FakeConnection document;
  document.chunks = {"HTTP/1.0 200 OK\r\n\r\nVersion=3.0\n"};
  fake_.tcp.connections = {document};
  EXPECT_EQ(Run({}), Ending::kAbandoned);
  EXPECT_EQ(fake_.log.back(), "browse http://h/u.zip");
}

TEST_F(RunTest, UnreadableSettingsFileAbandonsTheRunAfterTheFailureBox) {
  // No right to read it has a text of its own; every other failure shows
  // the system's.
  struct Case {
    ErrorKind kind;
    const char* system_text;
    const char* box;
  } cases[] = {
      {ErrorKind::kAccessDenied, "Permission denied", "File access denied."},
      {ErrorKind::kInUse, "The process cannot access the file",
       "The process cannot access the file."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.box);
    fake_.ui.boxes.clear();
    fake_.plan.Clear();
    fake_.files.files[settings_] = "";
    fake_.plan.Fail("read").On(settings_).As(c.kind, c.system_text);
    EXPECT_EQ(Run(), Ending::kAbandoned);
    EXPECT_EQ(fake_.ui.boxes,
              (std::vector<ShownBox>{{"Update", c.box, BoxIcon::kError}}));
    EXPECT_TRUE(fake_.processes.started.empty());
    EXPECT_EQ(fake_.ui.quit_requests, 0);
  }
}

TEST_F(RunTest, AMainProgramThatCannotBeStartedIsLoggedAndShown) {
  fake_.plan.Fail("start").As(ErrorKind::kNotFound,
                              "No such file or directory");
  EXPECT_EQ(Run(), Ending::kNotLaunched);
  EXPECT_EQ(fake_.ui.boxes,
            (std::vector<ShownBox>{
                {"Update",
                 "Velto20.exe could not be started: No such file or "
                 "directory.",
                 BoxIcon::kError}}));
  // The quit still follows: nothing is left to wait for.
  EXPECT_EQ(fake_.ui.quit_requests, 1);
}

TEST(RunProgramTest, EachEndingHasItsExitCodeAndLoop) {
  struct Case {
    const char* name;
    std::function<void(FakePlatform&)> arrange;
    int exit_code;
    bool loop;
  } cases[] = {
      {"launched", [](FakePlatform&) {}, 0, true},
      {"refused",
       [](FakePlatform& f) { f.processes.marker = MarkerResult::kAlreadyExists; },
       0, false},
      {"not launched", [](FakePlatform& f) { f.plan.Fail("start"); }, 1, true},
      {"abandoned after the failure box",
       [](FakePlatform& f) {
         f.files.files["/install/main_serial.txt"] = "";
         f.plan.Fail("read").As(ErrorKind::kAccessDenied);
       },
       1, true},
      {"cancelled",
       [](FakePlatform& f) {
         f.files.files["/install/main_serial.txt"] =
             "http://h/u.zip\r\n1.0\r\nhttp://h/v.txt\r\n";
         FakeConnection document, package;
         document.chunks = {"HTTP/1.0 200 OK\r\n\r\nVersion=3.0\n"};
         const std::string zip = BuildZip({{"Velto20.exe", "3.0"}});
         package.chunks = {"HTTP/1.0 200 OK\r\nContent-Length: " +
                           std::to_string(zip.size()) + "\r\n\r\n" + zip};
         f.tcp.connections = {document, package};
         f.plan.Fail("cancel");
       },
       2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform fake;
    c.arrange(fake);
    EXPECT_EQ(RunProgram(fake.platform, {}), c.exit_code);
    EXPECT_EQ(fake.ui.title, "Update");
    EXPECT_EQ(fake.log.front(), "initialize");
    EXPECT_EQ(fake.log.back() == "loop Autoupdate 252x0", c.loop);
  }
}

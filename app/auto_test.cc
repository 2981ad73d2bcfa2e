/*
 * Drives the form against a fake platform and checks how a run ends, what it shows and in which
 * order it acts. The fixture runs the whole creation handler and copies the results out, while the
 * later tests call RunProgram, Download or the browser fallback directly. The fake's log puts
 * starts, boxes, browser calls and quit requests into one sequence, so comparing it whole also
 * proves that nothing else logged took place.
 */
#include "app/auto.h"

#include <gtest/gtest.h>

#include "platform/testing/fake_platform.h"

namespace {

class RunTest : public ::testing::Test {
 protected:
  // The form lives only inside this call, so its run state and height are copied into the fixture
  // before it is destroyed.
  Ending Run(std::vector<std::string> arguments = {"-open", "report.txt"}) {
    Tupdate update(fake_.platform, std::move(arguments));
    update.FormCreate();
    run_ = update.run();
    height_ = update.Height();
    return update.ending();
  }

  const std::string settings_ = "/install/main_serial.txt";
  FakePlatform fake_;
  RunState run_;
  // Starts at -1 so that an expected height of 0 can only come from a run.
  int height_ = -1;
};

}  // namespace

TEST_F(RunTest, RefusedWhenAnotherCopyRuns) {
  fake_.processes.marker = MarkerResult::kAlreadyExists;
  // The file exists, so a run that got past the refusal would read it and leave a trace in the
  // expectations below.
  fake_.files.files[settings_] = "x";
  EXPECT_EQ(Run(), Ending::kRefused);
  EXPECT_TRUE(fake_.processes.started.empty());
  EXPECT_TRUE(fake_.ui.boxes.empty());
  EXPECT_EQ(fake_.ui.quit_requests, 0);
}

TEST_F(RunTest, NoSettingsFileLaunchesAtOnce) {
  EXPECT_EQ(Run(), Ending::kLaunched);
  // The start must come before the quit request. Forwarded arguments follow the program name after
  // two blanks; without arguments nothing is added to the name.
  EXPECT_EQ(fake_.log, (std::vector<std::string>{
                           "start Velto20.exe  -open report.txt", "quit"}));
  EXPECT_EQ(run_.MainExeName, "Velto20.exe");
  EXPECT_EQ(run_.SettingsFileName, settings_);
  EXPECT_EQ(height_, 0);
}

TEST_F(RunTest, SettingsAreReadIntoTheRunState) {
  // The lines are package URL, installed version, document URL and server address. The blank in
  // front of the first and the CR line ends must not reach the run state.
  fake_.files.files[settings_] =
      " http://h/u.zip\r\n2.9\r\nhttp://h/v.txt\r\n192.0.2.10";
  EXPECT_EQ(Run({}), Ending::kLaunched);
  EXPECT_EQ(run_.UpdateURL, "http://h/u.zip");
  EXPECT_EQ(run_.FallbackAddress, "192.0.2.10");
  EXPECT_EQ(fake_.processes.started, std::vector<std::string>{"Velto20.exe"});
}

TEST_F(RunTest, UnreadableSettingsFileAbandonsTheRunAfterTheFailureBox) {
  fake_.files.files[settings_] = "";
  // The entry above makes the file exist, so the run passes the FileExists test and fails in
  // ReadFile instead of launching at once.
  fake_.files.unreadable[settings_] = "File access denied";
  EXPECT_EQ(Run(), Ending::kAbandoned);
  EXPECT_EQ(fake_.ui.boxes, (std::vector<ShownBox>{
                                {"Update", "File access denied.",
                                 BoxIcon::kError}}));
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
    // A refused run logs nothing after "initialize"; the other one starts the program, requests
    // the quit and then enters the loop.
    if (marker == MarkerResult::kCreated)
      expected.insert(expected.end(),
                      {"start Velto20.exe", "quit", "loop Autoupdate 252x0"});
    EXPECT_EQ(fake.log, expected);
  }
}

TEST(FormDownloadTest, WorksOnTheFormsFieldsAndTheRunsFallbackAddress) {
  FakePlatform fake;
  Tupdate update(fake.platform, {});
  update.run().FallbackAddress = "192.0.2.10";
  FakeConnection refused;
  refused.open_failure = "Host not found";
  FakeConnection package;
  package.chunks = {"HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\nzip"};
  // The connections are used in order: the first fails on the host name, which sends the driver to
  // the fallback address for the second.
  fake.tcp.connections = {refused, package};
  std::string text;
  update.Download("http://server/u.zip", 1, text);
  EXPECT_EQ(fake.tcp.opened.back(), (FakePeer{"", "192.0.2.10", 80}));
  EXPECT_EQ(update.DownloadState, 3);
  EXPECT_EQ(update.DownloadDone, 1);
  // The file holds just the three body bytes that Content-Length announces, without the header.
  EXPECT_EQ(fake.files.files["/install/u.zip"], "zip");
}

TEST(BrowserFallbackTest, TheAddressIsShownAndTheRunIsAbandoned) {
  FakePlatform fake;
  Tupdate update(fake.platform, {"-open"});
  // RunStep is needed here because it sets the ending; calling the fallback directly would leave
  // it at kRunning.
  update.RunStep([&] { update.OpenInternetExplorer("server/u.zip?v=2"); });
  EXPECT_EQ(update.ending(), Ending::kAbandoned);
  EXPECT_EQ(fake.log, std::vector<std::string>{"browse http://server/u.zip?v=2"});
}

TEST(BrowserFallbackTest, FailuresReachTheFailureBoxAndNothingIsLaunched) {
  struct Case {
    const char* url;
    const char* browser_failure;
    std::vector<std::string> log;
  };
  // The first address is rejected before the browser is called, so its log has no "browse" entry.
  // The second reaches the browser and fails there, giving both entries.
  const Case kCases[] = {
      {"file:///etc/passwd", "",
       {"box Update: The update cannot be shown in the web browser: "
        "\"file:///etc/passwd\" is not a web address. Only http:// and "
        "https:// addresses are opened."}},
      {"http://server/u.zip", "Class not registered",
       {"browse http://server/u.zip", "box Update: Class not registered."}},
  };
  for (const Case& c : kCases) {
    FakePlatform fake;
    fake.browser.failure = c.browser_failure;
    Tupdate update(fake.platform, {});
    update.RunStep([&] { update.OpenInternetExplorer(c.url); });
    EXPECT_EQ(update.ending(), Ending::kAbandoned) << c.url;
    EXPECT_EQ(fake.log, c.log) << c.url;
    EXPECT_EQ(fake.ui.boxes.at(0).icon, BoxIcon::kError) << c.url;
  }
}

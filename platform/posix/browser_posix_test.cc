/*
 * Runs PosixBrowser against a shell script named xdg-open, so that no real browser starts. The
 * fixture points PATH at the script's folder and passes it its orders through environment
 * variables, which the opener inherits. The script writes its process id, argument count and first
 * argument to files, which the tests read back once Open has returned. TearDown puts PATH back, as
 * the environment is shared by the whole test process.
 */
#include "platform/posix/browser_posix.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "base/failure.h"
#include "platform/testing/temp_folder.h"
#include "platform/testing/zip_builder.h"

namespace fs = std::filesystem;

namespace {

// A stand-in "xdg-open" first on PATH that records how it was started and
// then does what STANDIN_MODE says.
class PosixBrowserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "bin");
    // In the "stay" mode exec keeps the shell's process id, so the recorded pid is that of the
    // sleep itself. Its full path is needed because PATH holds the script's folder alone.
    WriteFileContent((dir_ / "bin/xdg-open").string(),
                     "#!/bin/sh\n"
                     "echo $$ > \"$STANDIN_DIR/pid\"\n"
                     "printf '%s' \"$#\" > \"$STANDIN_DIR/count\"\n"
                     "printf '%s' \"$1\" > \"$STANDIN_DIR/argument\"\n"
                     "case \"$STANDIN_MODE\" in\n"
                     "  fail) exit 3 ;;\n"
                     "  stay) exec /bin/sleep 30 ;;\n"
                     "esac\n");
    fs::permissions(dir_ / "bin/xdg-open", fs::perms::owner_all);
    const char* path = std::getenv("PATH");
    saved_path_ = path ? path : "";
    setenv("PATH", (dir_ / "bin").c_str(), 1);
    setenv("STANDIN_DIR", dir_.c_str(), 1);
    setenv("STANDIN_MODE", "", 1);
  }
  void TearDown() override {
    setenv("PATH", saved_path_.c_str(), 1);
    unsetenv("STANDIN_DIR");
    unsetenv("STANDIN_MODE");
  }

  std::string Recorded(const char* name) {
    return FileContent((dir_ / name).string());
  }

  std::string OpenFailure(const std::string& url) {
    try {
      PosixBrowser().Open(url);
    } catch (const Failure& failure) {
      return failure.what();
    }
    return "";
  }

  TempFolder temp_{"browser_posix_test"};
  // Initialized from temp_, which therefore has to be declared first.
  const fs::path dir_ = temp_.path();
  std::string saved_path_;
};

}  // namespace

TEST_F(PosixBrowserTest, TheAddressIsOneArgumentAndNoShellSeesIt) {
  const std::string url = "http://server/a b;touch x$(id)`id`&c='1'|\"";
  PosixBrowser().Open(url);
  EXPECT_EQ(Recorded("count"), "1");
  EXPECT_EQ(Recorded("argument"), url);
  EXPECT_FALSE(fs::exists(fs::current_path() / "x"));
}

TEST_F(PosixBrowserTest, FailuresOfTheOpenerAreReported) {
  setenv("STANDIN_MODE", "fail", 1);
  EXPECT_EQ(OpenFailure("http://server/"),
            "The web browser could not be opened: xdg-open ended with status "
            "3 (a required tool could not be found)");
  // With no xdg-open to be found on PATH the start itself fails, which gives the other message.
  setenv("PATH", (dir_ / "missing").c_str(), 1);
  EXPECT_EQ(OpenFailure("http://server/"),
            "Cannot start xdg-open: No such file or directory");
}

TEST_F(PosixBrowserTest, AnOpenerStillRunningAfterTheLimitIsLeftToItself) {
  setenv("STANDIN_MODE", "stay", 1);
  auto start = std::chrono::steady_clock::now();
  PosixBrowser(std::chrono::milliseconds(300)).Open("http://server/");
  // The script would stay for 30 s, so returning within 5 s shows that the 300 ms limit ended the
  // wait.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));

  pid_t opener = std::stoi(Recorded("pid"));
  const fs::path proc = "/proc/" + std::to_string(opener);
  // Still running: Open gave up waiting without ending the opener.
  ASSERT_TRUE(fs::exists(proc));
  kill(opener, SIGKILL);
  // Once it ends it is collected, not kept as a zombie.
  for (int tries = 0; tries < 500 && fs::exists(proc); ++tries)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // A zombie keeps its /proc entry until waitpid collects it, so the entry going within the 500
  // tries of 10 ms (about 5 s) proves the collecting thread works.
  EXPECT_FALSE(fs::exists(proc));
}

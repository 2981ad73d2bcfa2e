#include "platform/posix/background_flusher.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/failure.h"
#include "platform/posix/unique_fd.h"
#include "platform/testing/temp_folder.h"

namespace fs = std::filesystem;

namespace {

std::size_t OpenDescriptors() {
  return static_cast<std::size_t>(
      std::distance(fs::directory_iterator("/proc/self/fd"), {}));
}

}  // namespace

TEST(BackgroundFlusherTest, FinishWaitsForEveryFlushAndThrowsAFailureOnce) {
  TempFolder dir("background_flusher");
  std::vector<std::string> paths;
  std::vector<UniqueFd> files;
  for (int i = 0; i < 20; ++i) {
    paths.push_back((dir / std::to_string(i)).string());
    files.emplace_back(
        open(paths.back().c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    ASSERT_TRUE(files.back());
    ASSERT_EQ(write(files.back().get(), "bytes", 5), 5);
  }
  int pipe_ends[2];
  ASSERT_EQ(pipe2(pipe_ends, O_CLOEXEC), 0);
  UniqueFd reading(pipe_ends[0]), writing(pipe_ends[1]);
  const std::size_t open_before = OpenDescriptors();

  BackgroundFlusher flusher;
  for (int round = 0; round < 3; ++round)
    for (std::size_t i = 0; i < files.size(); ++i)
      flusher.Add(files[i].get(), paths[i]);
  // A pipe cannot be flushed: queued last, its failure shows that Finish
  // waited for the flushes before it.
  flusher.Add(writing.get(), "the pipe");
  files.clear();  // the flusher holds its own descriptors
  try {
    flusher.Finish();
    ADD_FAILURE() << "no failure";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.operation(), "flush");
    EXPECT_EQ(failure.path(), "the pipe");
  }
  EXPECT_NO_THROW(flusher.Finish());  // told once
  EXPECT_EQ(OpenDescriptors(), open_before - 20);

  // It goes on after a failure, and ends with flushes still queued.
  for (int i = 0; i < 50; ++i) flusher.Add(writing.get(), "the pipe again");
  flusher.Add(reading.get(), "the other end");
}

/*
 * Checks when buffered bytes reach the file, by comparing the fake platform's stored content and
 * its count of write calls. The tests cover filling, flushing, destruction, a failing write and a
 * null file. Each runs on a fresh fixture, so counts start at zero.
 */
#include "net/buffered_output.h"

#include <gtest/gtest.h>

#include "base/failure.h"
#include "platform/testing/fake_platform.h"

namespace {

class BufferedOutputTest : public ::testing::Test {
 protected:
  std::string Content() { return fake_.files.files[path_]; }
  int WriteCalls() { return fake_.files.write_calls[path_]; }

  FakePlatform fake_;
  const std::string path_ = "/install/u.zip";
};

}  // namespace

TEST_F(BufferedOutputTest, SmallWritesReachTheFileInLargeBlocks) {
  std::string expected;
  {
    BufferedOutput output(fake_.files.CreateOutputFile(path_));
    for (int i = 0; i < 1000; ++i) {
      std::string piece(128, static_cast<char>('a' + i % 26));
      output.Write(piece);
      expected += piece;
    }
    // 512 pieces of 128 bytes fill the 65536-byte buffer exactly; the 513th forces this one write,
    // and the last 488 stay held.
    EXPECT_EQ(WriteCalls(), 1);
    EXPECT_EQ(Content(), expected.substr(0, BufferedOutput::kBufferSize));
    output.Write(std::string(200000, 'z'));  // larger than the buffer
    expected += std::string(200000, 'z');
    output.Write("tail");
    expected += "tail";
    output.Flush();
    EXPECT_EQ(Content(), expected);
    output.Write("held");
    expected += "held";
  }  // destruction writes what is held and closes
  EXPECT_EQ(Content(), expected);
  // The first full block, the 62464 held bytes that must precede the large write, that write
  // itself, the tail, and the rest at destruction.
  EXPECT_EQ(WriteCalls(), 5);
  EXPECT_EQ(fake_.files.open_output_files, 0);
}

TEST_F(BufferedOutputTest, FailedWriteIsReportedOnceAndTheFileIsClosed) {
  BufferedOutput output(fake_.files.CreateOutputFile(path_));
  output.Write("body");
  fake_.plan.Fail("write").On(path_).As(ErrorKind::kNoSpace,
                                        "No space left on device");
  EXPECT_THROW(output.Close(), Failure);
  EXPECT_EQ(fake_.files.open_output_files, 0);
  // The first Close gave up the file, so this one returns without a retry.
  EXPECT_NO_THROW(output.Close());
  EXPECT_EQ(WriteCalls(), 1);
}

TEST_F(BufferedOutputTest, WithoutAFileNothingHappens) {
  BufferedOutput output(nullptr);
  output.Write("body");
  EXPECT_NO_THROW(output.Close());
  EXPECT_TRUE(fake_.files.write_calls.empty());
}

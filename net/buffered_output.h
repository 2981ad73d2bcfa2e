// The package file behind a write buffer, so that a transfer in small
// receives costs few system writes.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/files.h"

class BufferedOutput {
 public:
  static constexpr std::size_t kBufferSize = 64 * 1024;

  /// No file at all when `file` is null: writing and closing do nothing.
  explicit BufferedOutput(std::unique_ptr<OutputFile> file);
  /// Writes what is held and closes, ignoring failures; Close() reports them.
  ~BufferedOutput();
  BufferedOutput(const BufferedOutput&) = delete;
  BufferedOutput& operator=(const BufferedOutput&) = delete;

  /// Throws Failure when the file does not take the bytes.
  void Write(std::string_view bytes);
  /// Hands what is held to the file; throws Failure when it cannot. What
  /// was held is dropped either way, so a failed write is not repeated.
  void Flush();
  /// Flushes and closes the file; harmless when already closed. The file is
  /// closed even when the flush fails.
  void Close();

 private:
  std::unique_ptr<OutputFile> file_;
  std::vector<char> buffer_;
};

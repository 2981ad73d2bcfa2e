// The package file behind a write buffer.
#include "net/buffered_output.h"

namespace {

// Empties the buffer however the write that uses it ends.
struct ClearOnExit {
  std::vector<char>& buffer;
  ~ClearOnExit() { buffer.clear(); }
};

}  // namespace

BufferedOutput::BufferedOutput(std::unique_ptr<OutputFile> file)
    : file_(std::move(file)) {
  if (file_) buffer_.reserve(kBufferSize);
}

BufferedOutput::~BufferedOutput() {
  try {
    Close();
  } catch (...) {
  }
}

void BufferedOutput::Write(std::string_view bytes) {
  if (!file_) return;
  if (buffer_.size() + bytes.size() > kBufferSize) Flush();
  if (bytes.size() >= kBufferSize) {
    file_->Write(bytes.data(), bytes.size());
    return;
  }
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

void BufferedOutput::Flush() {
  if (!file_ || buffer_.empty()) return;
  ClearOnExit clear{buffer_};
  file_->Write(buffer_.data(), buffer_.size());
}

void BufferedOutput::Close() {
  if (!file_) return;
  // Closed on destruction when the last write fails.
  std::unique_ptr<OutputFile> file = std::move(file_);
  {
    ClearOnExit clear{buffer_};
    if (!buffer_.empty()) file->Write(buffer_.data(), buffer_.size());
  }
  file->Close();
}

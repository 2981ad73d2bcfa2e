// The read-ahead buffer behind a TCP client's small receives: one large
// block read from the system, handed out in pieces.
#pragma once

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>

class ReadAhead {
 public:
  // Also the most a file-mode download receives and stores at once: large
  // blocks take fewer calls and give the file system large writes (a
  // 500 MB download took a quarter less time than with 64 KB).
  static constexpr int kBlockSize = 256 * 1024;

  bool empty() const { return begin_ == end_; }

  /// Copies up to `size` of the held bytes into `buffer`; returns their
  /// count, 0 when nothing is held.
  int Take(char* buffer, int size) {
    int count = std::min(size, end_ - begin_);
    if (count <= 0) return 0;
    std::memcpy(buffer, block_.get() + begin_, count);
    begin_ += count;
    return count;
  }

  /// Everything held, as a view that lasts until the next block is read.
  std::string_view TakeAll() {
    std::string_view held(block_.get() + begin_,
                          static_cast<std::size_t>(end_ - begin_));
    begin_ = end_;
    return held;
  }

  /// Where the next block is to be read, kBlockSize bytes; only when empty.
  char* Space() { return block_.get(); }
  /// Records that `count` bytes were read into Space().
  void Filled(int count) {
    begin_ = 0;
    end_ = count;
  }
  /// Drops what is held.
  void Clear() { begin_ = end_ = 0; }

 private:
  // Not zeroed: a receive fills it before anything is taken from it, and
  // zeroing would touch all its pages at every start.
  std::unique_ptr<char[]> block_ =
      std::make_unique_for_overwrite<char[]>(kBlockSize);
  int begin_ = 0;
  int end_ = 0;
};

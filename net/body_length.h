// A response body counted against its Content-Length, in 64 bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

class BodyLength {
 public:
  /// `expected` is the Content-Length; nullopt when the answer has none,
  /// and the body then runs to the end of the connection.
  explicit BodyLength(std::optional<std::int64_t> expected)
      : expected_(expected) {}

  /// How many of the next `count` bytes belong to the body: all of them
  /// without a Content-Length, none past it. Counts them.
  std::size_t Take(std::size_t count);
  /// The body bytes so far.
  std::int64_t counted() const { return counted_; }
  /// True once Content-Length bytes have come.
  bool complete() const { return expected_ && counted_ == *expected_; }
  /// Throws Failure (damaged) when the connection ended before
  /// Content-Length bytes had come.
  void CheckEnd() const;

 private:
  std::optional<std::int64_t> expected_;
  std::int64_t counted_ = 0;
};

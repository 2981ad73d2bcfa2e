// A zero-terminated copy of a name in a fixed buffer, as the system's
// name-taking calls get it.
#pragma once

#include <array>
#include <cstddef>
#include <string>

/// At most 127 characters of `name` and a terminating zero.
class NameBuffer {
 public:
  static constexpr std::size_t kSize = 128;

  explicit NameBuffer(const std::string& name) {
    std::size_t n = name.size() < kSize - 1 ? name.size() : kSize - 1;
    name.copy(bytes_.data(), n);
    bytes_[n] = '\0';
  }
  const char* get() const { return bytes_.data(); }

 private:
  std::array<char, kSize> bytes_{};
};

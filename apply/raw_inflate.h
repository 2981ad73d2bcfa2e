// Raw deflate, as ZIP entries hold it, inflated the fastest way this build
// has: on Linux by ISA-L (several times zlib's speed on long runs of the
// same bytes) wherever the packed size is known, by zlib otherwise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

class RawInflater {
 public:
  RawInflater();
  ~RawInflater();
  RawInflater(const RawInflater&) = delete;
  RawInflater& operator=(const RawInflater&) = delete;

  /// Begins a new stream. With `packed_size_known` the caller hands over no
  /// byte past the entry's packed data, and the last step may take a few
  /// bytes beyond the stream's end within it (packed_length() says where
  /// the end was); without it every step stops exactly at the end.
  void Start(bool packed_size_known);

  struct Pass {
    std::size_t read = 0;  ///< bytes of `in` taken
    bool ended = false;    ///< the stream's last block is complete
    /// Why the bytes are not deflate, when they are not; the stream is
    /// then over.
    const char* damage = nullptr;
  };

  /// Inflates `in` into `out` step by step, handing what each step unpacked
  /// to `deliver`, until `in` is taken and `out` has room left, or the
  /// stream ends or proves damaged. What `deliver` throws passes through;
  /// std::bad_alloc when memory runs out.
  Pass Inflate(std::string_view in, std::vector<char>& out,
               const std::function<void(std::string_view)>& deliver);

  /// The packed bytes of the stream, exact once it has ended.
  std::uint64_t packed_length() const;

 private:
  struct Step {
    std::size_t read = 0;     // bytes of `in` taken
    std::size_t written = 0;  // bytes put into `out`
    bool ended = false;
    const char* damage = nullptr;
  };
  // One call of the library: until `in` is taken, `out` is full, or the
  // stream ends or proves damaged.
  Step Run(std::string_view in, char* out, std::size_t out_size);

  struct State;
  std::unique_ptr<State> state_;
};

// Reading an HTTP/1.0 response as it arrives, receive by receive: the
// header up to its end, its Content-Length, then the body bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

/// The position (1-based) of the first CR or LF in `text` at or after
/// `start`; `start` itself when there is none.
std::size_t FindLineEnd(std::string_view text, std::size_t start);

/// Content-Length as the header text gives it: the first "Content-Length:"
/// (exact case) anywhere in `header`, its value running to the next line end
/// and trimmed. 0 when there is no such field; throws Failure when the value
/// is not a signed 32-bit decimal integer.
std::int32_t ContentLength(std::string_view header);

class ResponseReader {
 public:
  /// The header text may not grow past this without its end.
  static constexpr std::size_t kHeaderCap = 64 * 1024;

  /// Takes the bytes of one receive and returns the body bytes among them:
  /// none before the header end, the bytes after the header end in the
  /// receive that completes it, and the whole receive after that. The view
  /// lasts until the next call. Throws Failure when Content-Length does not
  /// convert or the header text passes kHeaderCap without an end.
  std::string_view Take(std::string_view received);

  /// True once the first CR LF CR LF has arrived; bare LF line ends do not
  /// end the header.
  bool header_complete() const { return header_complete_; }
  /// Valid once the header is complete; 0 without the field.
  std::int32_t content_length() const { return content_length_; }
  /// Whether the header has the field "Content-Length:".
  bool has_content_length() const { return has_content_length_; }
  /// The header's first line (the status line) without its line end, as
  /// far as it has come.
  std::string_view status_line() const {
    return std::string_view(header_).substr(0, header_.find_first_of("\r\n"));
  }

 private:
  std::string header_;
  bool header_complete_ = false;
  std::int32_t content_length_ = 0;
  bool has_content_length_ = false;
};

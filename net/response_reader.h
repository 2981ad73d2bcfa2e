// Reading an HTTP/1.0 response as it arrives, receive by receive: the
// header up to its end, read as a status line and fields, then the body
// bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

/// The number that `text` writes in plain decimal digits (nothing else, no
/// sign), below 2^63; nullopt for any other text.
std::optional<std::int64_t> DecimalValue(std::string_view text);

/// A response's header, read as a status line and header fields.
class ResponseHeader {
 public:
  /// Reads `text`, the header without the blank line that ends it. Throws
  /// Failure (damaged) when the status line is not "HTTP/1.x NNN" (alone
  /// or followed by a blank and a reason), a line ends in anything but
  /// CR LF, a line is not a field ("name: value", the name without blanks
  /// or control characters), or Content-Length is not a plain decimal
  /// number below 2^63 or is given twice with different values.
  explicit ResponseHeader(std::string_view text);

  /// The first line, e.g. "HTTP/1.0 200 OK".
  const std::string& status_line() const { return status_line_; }
  /// The three digits of the status line, e.g. 200.
  int status_code() const { return status_code_; }
  /// The value of the first field called `name` (letters compared without
  /// regard to case), without the blanks around it; nullopt when there is
  /// no such field. Lasts as long as the header.
  std::optional<std::string_view> Field(std::string_view name) const;
  /// The body's length as Content-Length gives it; nullopt without it.
  std::optional<std::int64_t> content_length() const {
    return content_length_;
  }

 private:
  std::string status_line_;
  int status_code_ = 0;
  std::vector<std::pair<std::string, std::string>> fields_;  // name, value
  std::optional<std::int64_t> content_length_;
};

class ResponseReader {
 public:
  /// The header text may not grow past this without its end.
  static constexpr std::size_t kHeaderCap = 64 * 1024;

  /// Takes the bytes of one receive and returns the body bytes among them:
  /// none before the header end (the first CR LF CR LF), the bytes after it
  /// in the receive that completes it, and the whole receive after that.
  /// The view lasts until the next call. Throws Failure (damaged) when the
  /// header text passes kHeaderCap without an end, or when the complete
  /// header does not read (ResponseHeader).
  std::string_view Take(std::string_view received);

  /// True once the header is complete.
  bool header_complete() const { return header_.has_value(); }
  /// The header; only once it is complete.
  const ResponseHeader& header() const { return *header_; }

 private:
  std::string text_;
  std::optional<ResponseHeader> header_;
};

// Reading an HTTP/1.0 response as it arrives.
#include "net/response_reader.h"

#include <charconv>

#include "base/failure.h"
#include "base/text.h"

std::size_t FindLineEnd(std::string_view text, std::size_t start) {
  if (start == 0) return start;
  std::size_t found = text.find_first_of("\r\n", start - 1);
  return found == text.npos ? start : found + 1;
}

std::int32_t ContentLength(std::string_view header) {
  constexpr std::string_view kField = "Content-Length:";
  std::size_t found = header.find(kField);
  if (found == header.npos) return 0;
  // The value text runs from the first position after the field name up to
  // and including the line end (or just that one position when there is
  // none), and is trimmed.
  std::size_t from = found + 1 + kField.size();  // 1-based
  std::size_t to = FindLineEnd(header, from);
  std::string value =
      from <= header.size() ? Trim(header.substr(from - 1, to - from + 1))
                            : std::string();
  std::string_view digits = value;
  bool negative = false;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  // Parsed as unsigned so that "-2147483648" converts and "+-1" does not.
  std::uint32_t magnitude = 0;
  auto [end, error] = std::from_chars(digits.data(),
                                      digits.data() + digits.size(), magnitude);
  const std::uint32_t limit = negative ? 0x80000000u : 0x7fffffffu;
  if (digits.empty() || error != std::errc() ||
      end != digits.data() + digits.size() || magnitude > limit)
    throw Failure(ErrorKind::kDamaged,
                  "'" + value + "' is not a valid integer value", "receive");
  return negative ? static_cast<std::int32_t>(0u - magnitude)
                  : static_cast<std::int32_t>(magnitude);
}

std::string_view ResponseReader::Take(std::string_view received) {
  if (header_complete_) return received;
  // The end may straddle the previous receive.
  const std::size_t search_from = header_.size() < 3 ? 0 : header_.size() - 3;
  header_.append(received);
  const std::size_t end = header_.find("\r\n\r\n", search_from);
  if (end == header_.npos) {
    if (header_.size() > kHeaderCap)
      throw Failure(ErrorKind::kDamaged, "The response header is too long",
                    "receive");
    return {};
  }
  content_length_ = ContentLength(header_);
  has_content_length_ = header_.find("Content-Length:") != header_.npos;
  header_complete_ = true;
  return std::string_view(header_).substr(end + 4);
}

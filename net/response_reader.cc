// Reading an HTTP/1.0 response as it arrives.
#include "net/response_reader.h"

#include <charconv>

#include "base/failure.h"
#include "base/text.h"

namespace {

[[noreturn]] void Damaged(const std::string& why) {
  throw Failure(ErrorKind::kDamaged, why, "receive");
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view WithoutBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// "HTTP/1.x NNN", alone or followed by a blank and a reason; its code.
int ReadStatusLine(std::string_view line) {
  constexpr std::string_view kVersion = "HTTP/1.";
  // The size test comes before the indexing, so a short line is refused without reading past its
  // end. "HTTP/1.10 200 OK" fails because index 8 holds "0", not a blank.
  const bool valid = line.starts_with(kVersion) && line.size() >= 12 &&
                     IsDigit(line[7]) && line[8] == ' ' && IsDigit(line[9]) &&
                     IsDigit(line[10]) && IsDigit(line[11]) &&
                     (line.size() == 12 || line[12] == ' ');
  if (!valid)
    Damaged("The answer does not begin with an HTTP/1.x status line: \"" +
            std::string(line.substr(0, 80)) + "\"");
  return (line[9] - '0') * 100 + (line[10] - '0') * 10 + (line[11] - '0');
}

// Content-Length as a plain decimal number.
std::int64_t ReadLength(std::string_view value) {
  const std::optional<std::int64_t> length = DecimalValue(value);
  if (!length)
    Damaged("Content-Length \"" + std::string(value.substr(0, 80)) +
            "\" is not a length");
  return *length;
}

}  // namespace

std::optional<std::int64_t> DecimalValue(std::string_view text) {
  std::int64_t value = 0;
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars takes a leading minus and stops without an error at the first character after the
  // digits, so the first character and the end position are both checked. An empty text is ruled
  // out before text[0] is read.
  if (text.empty() || !IsDigit(text[0]) || error != std::errc() ||
      end != text.data() + text.size())
    return std::nullopt;
  return value;
}

ResponseHeader::ResponseHeader(std::string_view text) {
  bool first = true;
  // The bound includes text.size(), so an empty text still gives one empty line, which fails as a
  // status line. After the last line `at` is size + 2 and the loop ends.
  for (std::size_t at = 0; at <= text.size();) {
    std::size_t end = text.find("\r\n", at);
    if (end == text.npos) end = text.size();
    const std::string_view line = text.substr(at, end - at);
    at = end + 2;
    if (line.find_first_of("\r\n") != line.npos)
      Damaged("A line of the answer's header ends in a lone CR or LF");
    if (first) {
      status_code_ = ReadStatusLine(line);
      status_line_ = line;
      first = false;
      continue;
    }
    // A line that starts with a blank goes on with the field before it.
    if (!line.empty() && IsBlank(line[0]) && !fields_.empty()) {
      std::string& value = fields_.back().second;
      // An empty value takes no joining blank: "Content-Length:" followed by "  42" becomes "42",
      // which still reads as a number.
      if (!value.empty()) value += ' ';
      value += WithoutBlanks(line);
      continue;
    }
    // A line that starts with a blank right after the status line also comes here, having no field
    // to join. Without a colon, `name` is the whole line, and the npos test refuses it before
    // colon + 1 is used.
    const std::size_t colon = line.find(':');
    const std::string_view name = line.substr(0, colon);
    bool plain_name = colon != line.npos && !name.empty();
    for (char c : name)
      if (static_cast<unsigned char>(c) <= ' ' || c == 127) plain_name = false;
    if (!plain_name)
      Damaged("A line of the answer's header is not a field: \"" +
              std::string(line.substr(0, 80)) + "\"");
    fields_.emplace_back(name, WithoutBlanks(line.substr(colon + 1)));
  }
  // Every field is read before its value counts: a folded line may still
  // have followed.
  for (const auto& [name, value] : fields_) {
    if (!SameIgnoringCase(name, "Content-Length")) continue;
    const std::int64_t length = ReadLength(value);
    if (content_length_ && *content_length_ != length)
      Damaged("The answer gives two different lengths");
    content_length_ = length;
  }
}

std::optional<std::string_view> ResponseHeader::Field(
    std::string_view name) const {
  for (const auto& [field, value] : fields_)
    if (SameIgnoringCase(field, name)) return value;
  return std::nullopt;
}

std::string_view ResponseReader::Take(std::string_view received) {
  if (header_) return received;
  // The end may straddle the previous receive.
  const std::size_t search_from = text_.size() < 3 ? 0 : text_.size() - 3;
  // Computed before this append, search_from lets up to three earlier bytes take part: with 18
  // bytes kept that end in CR LF CR, the search starts at 15 and finds the end once the LF
  // arrives.
  text_.append(received);
  const std::size_t end = text_.find("\r\n\r\n", search_from);
  if (end == text_.npos) {
    if (text_.size() > kHeaderCap)
      Damaged("The response header is too long");
    return {};
  }
  header_.emplace(std::string_view(text_).substr(0, end));
  // The rest is cut from a string_view, since text_.substr would return a temporary string and
  // leave the result dangling. Later calls return early and do not change text_.
  return std::string_view(text_).substr(end + 4);
}

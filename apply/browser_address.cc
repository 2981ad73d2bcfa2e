// The safe form of the address handed to the web browser: the package URL
// comes from the network unchecked.
#include "apply/browser_address.h"

#include <string_view>

#include "base/failure.h"
#include "base/text.h"

namespace {

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// True when `url` begins with a scheme ("name:"), as opposed to a host
// name followed by a port ("server:8080", "server:8080/dir").
bool HasScheme(const std::string& url) {
  size_t colon = url.find(':');
  if (colon == std::string::npos || colon == 0 || !IsLetter(url[0]))
    return false;
  for (size_t i = 1; i < colon; ++i) {
    char c = url[i];
    if (!IsLetter(c) && !IsDigit(c) && c != '+' && c != '-' && c != '.')
      return false;
  }
  size_t end = colon + 1;
  while (end < url.size() && IsDigit(url[end])) ++end;
  bool port = end > colon + 1 &&
              (end == url.size() || url[end] == '/' || url[end] == '?' ||
               url[end] == '#');
  return !port;
}

// `url` for a text in UTF-8: its bytes outside printable ASCII as "%XX".
std::string Displayed(const std::string& url) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text;
  for (char c : url) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 32 && byte < 127) {
      text += c;
    } else {
      text += '%';
      text += kHex[byte >> 4];
      text += kHex[byte & 15];
    }
  }
  return text;
}

[[noreturn]] void Refuse(const std::string& url, const std::string& why) {
  throw Failure(ErrorKind::kOther,
                "The update cannot be shown in the web browser: \"" +
                    Displayed(url) + "\" " + why +
                    ". Only http:// and https:// addresses are opened.");
}

}  // namespace

std::string BrowserAddress(const std::string& given) {
  // The value of a line such as "UpdateURL: http://..." starts with the
  // blank after the separator.
  const std::string url = Trim(given);
  if (url.empty())
    throw Failure(ErrorKind::kOther,
                  "The update cannot be shown in the web browser: its "
                  "address is empty.");
  for (char c : url)
    if (static_cast<unsigned char>(c) < 32 || c == 127)
      throw Failure(ErrorKind::kOther,
                    "The update cannot be shown in the web browser: its "
                    "address contains control characters.");
  if (StartsWithIgnoringCase(url, "http://") ||
      StartsWithIgnoringCase(url, "https://"))
    return url;
  if (HasScheme(url)) Refuse(url, "is not a web address");
  // A host name, an IPv4 address or a bracketed IPv6 address must start an
  // address without a scheme; anything else is a path or worse.
  if (!IsLetter(url[0]) && !IsDigit(url[0]) && url[0] != '[')
    Refuse(url, "is not a web address");
  return "http://" + url;
}

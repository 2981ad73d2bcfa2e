// Fuzz target: the update document and version check on arbitrary bytes,
// with properties that must hold for every document.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/check_update_info.h"

namespace {

struct Outcome {
  bool newer;
  std::string update_url;
  std::string fallback;
  bool operator==(const Outcome&) const = default;
};

Outcome Check(std::string_view document, std::string_view installed) {
  const UpdateVerdict verdict = CheckUpdateInfo(
      document, installed, {"settings-url", "settings-address"});
  return {verdict.newer, verdict.addresses.package_url,
          verdict.addresses.fallback_address};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  // The first line is the installed version, the rest the document.
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::size_t split = input.find('\n');
  std::string_view installed = input.substr(0, split);
  std::string document(
      split == input.npos ? std::string_view() : input.substr(split + 1));

  const Outcome outcome = Check(document, installed);
  if (outcome.update_url.find('\n') != std::string::npos ||
      outcome.fallback.find('\n') != std::string::npos)
    __builtin_trap();
  // Text after the last LF is never read.
  if (Check(document + "Version=\xFF\xFF\rUpdateURL=x", installed) != outcome)
    __builtin_trap();
  // CR LF line ends read like LF.
  std::string crlf;
  for (char c : document) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  if (Check(crlf, installed) != outcome) __builtin_trap();
  // The comparison is a strict order.
  const std::string version = ReadUpdateDocument(document).version;
  if (IsNewerVersion(version, version)) __builtin_trap();
  if (outcome.newer && IsNewerVersion(installed, version)) __builtin_trap();
  return 0;
}

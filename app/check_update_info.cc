// Judging the update document against the installed version.
#include "app/check_update_info.h"

#include "base/text.h"

namespace {

// The value of a line that begins with `key`: what follows the key and one
// separator character. Empty when the line is no longer than that.
std::string_view ValueAfter(std::string_view line, std::string_view key) {
  // Keeps substr within the line as well: "Version=" has 8 characters, not more than 7 + 1, and
  // gives an empty value, while "Version=3" has 9 and gives "3".
  if (line.size() <= key.size() + 1) return {};
  return line.substr(key.size() + 1);
}

// The text as far as a C string would reach.
std::string_view UpToZero(std::string_view text) {
  // Without a zero byte find returns npos, and substr then takes the whole text.
  return text.substr(0, text.find('\0'));
}

}  // namespace

UpdateDocument ReadUpdateDocument(std::string_view document) {
  UpdateDocument result;
  size_t start = 0;
  for (size_t end; (end = document.find('\n', start)) != document.npos;
       start = end + 1) {
    const std::string trimmed = Trim(document.substr(start, end - start));
    // The view points into `trimmed`, which lasts for this pass only, so values are copied into
    // the result's strings.
    const std::string_view line = trimmed;
    if (line.starts_with("Version")) {
      // Assigned even when empty, so a later bare "Version=" clears an earlier version. The two
      // address lines below keep their earlier value instead.
      result.version = ValueAfter(line, "Version");
    } else if (line.starts_with("UpdateURL")) {
      if (auto value = ValueAfter(line, "UpdateURL"); !value.empty())
        result.update_url = value;
    } else if (line.starts_with("Details")) {
      if (auto value = ValueAfter(line, "Details"); !value.empty())
        result.fallback_address = value;
    } else if (line.starts_with("Signature")) {
      result.signature = ValueAfter(line, "Signature");
    }
  }
  return result;
}

bool IsNewerVersion(std::string_view document_version,
                    std::string_view installed_version) {
  const std::string a_text = Trim(document_version);
  const std::string b_text = Trim(installed_version);
  const std::string_view a = UpToZero(a_text);
  const std::string_view b = UpToZero(b_text);
  // The first differing byte decides, not the numeric value: "2.9" against "2.10" differs at index
  // 2, where '9' is greater than '1', so "2.9" counts as newer.
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (a[i] != b[i])
      return static_cast<unsigned char>(a[i]) >
             static_cast<unsigned char>(b[i]);
  }
  // When one text begins with the other, the longer is newer: "1.0.1" beats "1.0", and equal texts
  // give false.
  return a.size() > b.size();
}

UpdateVerdict CheckUpdateInfo(std::string_view document,
                              std::string_view installed_version,
                              UpdateAddresses addresses) {
  UpdateVerdict verdict;
  verdict.document = ReadUpdateDocument(document);
  const UpdateDocument& said = verdict.document;
  // `addresses` is the function's own copy, so replacing values in it leaves the caller's
  // untouched.
  if (!said.update_url.empty()) addresses.package_url = said.update_url;
  if (!said.fallback_address.empty())
    addresses.fallback_address = said.fallback_address;
  verdict.addresses = std::move(addresses);
  verdict.newer = IsNewerVersion(said.version, installed_version);
  return verdict;
}

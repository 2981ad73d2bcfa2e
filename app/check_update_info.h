// Judging the update document: its newest version against the installed
// one, and the package URL and server address it names.
#pragma once

#include <string>
#include <string_view>

/// What an update document says. Lines end at LF only, and text after the
/// last LF is never read. A trimmed line that begins with "Version",
/// "UpdateURL" or "Details" (exact case) gives the rest of the line after
/// one separator character of any kind; so does "Signature", the
/// package's signature where the publisher signs its packages.
struct UpdateDocument {
  std::string version;           // the last version line's value, maybe empty
  std::string update_url;        // the last non-empty "UpdateURL" value
  std::string fallback_address;  // the last non-empty "Details" value
  std::string signature = "";    // the last "Signature" value, maybe empty
};

/// Reads the document's lines; absent values are empty.
UpdateDocument ReadUpdateDocument(std::string_view document);

/// True when `document_version` is greater than `installed_version`, both
/// trimmed and compared as zero-terminated strings of unsigned bytes.
bool IsNewerVersion(std::string_view document_version,
                    std::string_view installed_version);

/// True when the document names a version newer than `installed_version`.
/// Its non-empty "UpdateURL" and "Details" values replace `update_url` and
/// `fallback_address`, whatever the result. `read`, when given, receives
/// what the document says.
bool CheckUpdateInfo(std::string_view document,
                     std::string_view installed_version,
                     std::string& update_url, std::string& fallback_address,
                     UpdateDocument* read = nullptr);

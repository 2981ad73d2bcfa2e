// Judging the update document: its newest version against the installed
// one, and the package URL and server address it names. The document is
// bytes in the ANSI code page, and what comes from it stays so.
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

/// Where an update comes from: the package's URL and the update server's
/// dotted IPv4 address for the second attempts.
struct UpdateAddresses {
  std::string package_url;
  std::string fallback_address;
  bool operator==(const UpdateAddresses&) const = default;
};

/// The verdict on an update document.
struct UpdateVerdict {
  bool newer = false;         // it names a version newer than the installed
  UpdateAddresses addresses;  // as the document leaves them
  UpdateDocument document;    // what it says
};

/// Judges `document` against `installed_version`: newer when its version
/// is greater. Its non-empty "UpdateURL" and "Details" values replace those
/// of `addresses`, whatever the verdict.
UpdateVerdict CheckUpdateInfo(std::string_view document,
                              std::string_view installed_version,
                              UpdateAddresses addresses);

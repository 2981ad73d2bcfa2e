// Reading the settings file "main_serial.txt" that lies next to the updater.
// Its values are bytes in the ANSI code page, and stay so: they go on the
// wire and to the browser as they are; only a text for the user converts
// them (to UTF-8).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/files.h"

/// The four values of the settings file, each trimmed.
struct Settings {
  std::string package_url;       // line 1
  std::string installed_version; // line 2
  std::string document_url;      // line 3
  std::string fallback_address;  // line 4
};

/// Reads the first four lines of the file's bytes by the text-file rules:
/// a line ends at CR (an LF right after it belongs to the line end), a lone
/// LF stays in the value, Ctrl-Z or the end ends the text, and a missing
/// line is empty.
Settings ParseSettings(std::string_view content);

/// What a settings file that this user has no right to read is reported as.
inline constexpr char kFileAccessDenied[] = "File access denied";

/// The settings in `settings_file`, of which only the first 64 KiB are
/// read; nullopt when there is no such file (a folder of that name counts
/// as none). Throws Failure when the file exists but cannot be read, or is
/// no regular file (a pipe, a device): kFileAccessDenied for a lack of
/// rights, else with the system's text.
std::optional<Settings> ReadSettings(Files& files,
                                     const std::string& settings_file);

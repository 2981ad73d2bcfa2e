// Reading the settings file "main_serial.txt" that lies next to the updater.
#pragma once

#include <string>
#include <string_view>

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

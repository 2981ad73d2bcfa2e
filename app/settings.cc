// Reading the settings file "main_serial.txt" that lies next to the updater.
#include "app/settings.h"

#include <array>

#include "base/failure.h"
#include "base/text.h"

namespace {

constexpr char kCr = '\r';
constexpr char kLf = '\n';
constexpr char kEndOfText = 26;  // Ctrl-Z

}  // namespace

Settings ParseSettings(std::string_view content) {
  if (size_t eof = content.find(kEndOfText); eof != std::string_view::npos)
    content = content.substr(0, eof);

  std::array<std::string, 4> lines;
  size_t pos = 0;
  for (std::string& line : lines) {
    if (pos >= content.size()) break;
    size_t cr = content.find(kCr, pos);
    if (cr == std::string_view::npos) cr = content.size();
    line = Trim(content.substr(pos, cr - pos));
    pos = cr + 1;
    if (pos < content.size() && content[pos] == kLf) ++pos;
  }
  return Settings{lines[0], lines[1], lines[2], lines[3]};
}

std::optional<Settings> ReadSettings(Files& files,
                                     const std::string& settings_file) {
  if (!files.FileExists(settings_file)) return std::nullopt;
  // Only four lines count; a settings file is far shorter than this.
  constexpr std::size_t kMostRead = 64 * 1024;
  try {
    return ParseSettings(files.ReadFile(settings_file, kMostRead));
  } catch (const Failure& failure) {
    // The one text of its own for a file failure; the rest is the system's.
    if (failure.kind() != ErrorKind::kAccessDenied) throw;
    throw Failure(ErrorKind::kAccessDenied, kFileAccessDenied,
                  failure.operation(), failure.path());
  }
}

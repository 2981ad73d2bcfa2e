// The run log: collected during the run, appended once at its end.
#include "app/run_log.h"

#include <cstdlib>
#include <exception>

#include "base/failure.h"

const char kUpdaterVersion[] = UPDATE_VERSION;

namespace {

std::string Padded(int value, std::size_t width) {
  std::string digits = std::to_string(value);
  if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
  return digits;
}

std::string_view LevelName(LogLevel level) {
  switch (level) {
    case LogLevel::kInfo:
      break;
    case LogLevel::kWarning:
      return "WARN";
    case LogLevel::kError:
      return "ERROR";
  }
  return "INFO";
}

// The length of the UTF-8 sequence that `text` starts with; 0 when it does
// not start with one (a lone byte of the ANSI code page, say).
std::size_t Utf8Length(std::string_view text) {
  const auto byte = [&](std::size_t i) {
    return static_cast<unsigned char>(text[i]);
  };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  unsigned char low = 0x80;  // the range of the second byte
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing past U+10FFFF
  }
  if (length == 0 || text.size() < length) return 0;
  if (byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i)
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  return length;
}

// The code point of the valid UTF-8 sequence of `length` bytes at the
// start of `text`.
char32_t CodePoint(std::string_view text, std::size_t length) {
  static constexpr unsigned char kLeadBits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  char32_t point = static_cast<unsigned char>(text[0]) & kLeadBits[length];
  for (std::size_t i = 1; i < length; ++i)
    point = point << 6 | (static_cast<unsigned char>(text[i]) & 0x3F);
  return point;
}

// Characters that are valid but would let a line pass for another when
// read: C1 controls, the bidirectional controls that reorder what follows,
// and the line and paragraph separators.
bool Disguises(char32_t point) {
  return (point >= 0x80 && point <= 0x9F) || point == 0x061C ||
         point == 0x200E || point == 0x200F ||
         (point >= 0x202A && point <= 0x202E) ||
         (point >= 0x2066 && point <= 0x2069) || point == 0x2028 ||
         point == 0x2029;
}

std::string Escaped(unsigned char byte) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  return {'\\', 'x', kDigits[byte >> 4], kDigits[byte & 15]};
}

// "user:password@" becomes "user:***@" wherever an address has one; the
// user part runs back to a blank, a slash or a quote.
void HidePasswords(std::string& text) {
  constexpr std::string_view kBefore = " /\\\"'(<";
  for (std::size_t at = text.find('@'); at != std::string::npos;
       at = text.find('@', at + 1)) {
    std::size_t start = at;
    while (start > 0 && kBefore.find(text[start - 1]) == kBefore.npos) --start;
    const std::size_t colon = text.find(':', start);
    if (colon < at && at - colon > 1) {
      text.replace(colon + 1, at - colon - 1, "***");
      at = colon + 4;
    }
  }
}

}  // namespace

std::string Iso8601(const LocalTime& time) {
  const int offset = std::abs(time.utc_offset_minutes);
  return Padded(time.year, 4) + "-" + Padded(time.month, 2) + "-" +
         Padded(time.day, 2) + "T" + Padded(time.hour, 2) + ":" +
         Padded(time.minute, 2) + ":" + Padded(time.second, 2) +
         (time.utc_offset_minutes < 0 ? "-" : "+") + Padded(offset / 60, 2) +
         ":" + Padded(offset % 60, 2);
}

std::string LogText(std::string_view text) {
  std::string line;
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const std::size_t length = c < 0x80 ? 1 : Utf8Length(text.substr(i));
    if (c < 0x20 || c == 0x7F || length == 0) {
      line += Escaped(c);
      ++i;
    } else if (length > 1 && Disguises(CodePoint(text.substr(i), length))) {
      for (std::size_t end = i + length; i < end; ++i)
        line += Escaped(static_cast<unsigned char>(text[i]));
    } else {
      line.append(text.substr(i, length));
      i += length;
    }
  }
  HidePasswords(line);
  if (line.size() > kLogLineLimit) {
    // Not inside a character.
    std::size_t cut = kLogLineLimit;
    while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80)
      --cut;
    line.resize(cut);
    line += "...";
  }
  return line;
}

RunLog::RunLog(Files& files, Clock& clock) : files_(files), clock_(clock) {
  std::string program = "an unknown path";
  try {
    program = files_.ExecutablePath();
    folder_ = program.substr(0, program.find_last_of("/\\") + 1);
  } catch (const Failure&) {
  }
  Add(LogLevel::kInfo,
      std::string("start: update ") + kUpdaterVersion + " at " + program);
}

void RunLog::Add(LogLevel level, std::string_view text) {
  try {
    text_ += Iso8601(clock_.LocalNow()) + " " + std::string(LevelName(level)) +
             " " + LogText(text) + "\n";
  } catch (const std::exception&) {
    // Out of memory: the line is left out, the run goes on.
  }
}

void RunLog::Add(const std::vector<LogLine>& lines) {
  for (const LogLine& line : lines) Add(line);
}

std::optional<std::string> RunLog::Write() {
  try {
    if (!folder_.empty() && AppendTo(folder_ + kLogFileName, false))
      return folder_ + kLogFileName;
    // Other users may share the temporary folder (/tmp): the log goes only
    // into a file of this user's own, under a name of its own where
    // another user's file or a link takes the usual one.
    const std::string own =
        files_.OwnPath(files_.TemporaryFolder() + kLogFileName);
    if (files_.OwnPath(own) == own && AppendTo(own, true)) return own;
  } catch (const std::exception&) {
    // No temporary folder, no user, or no memory: there is no log of this
    // run.
  }
  return std::nullopt;
}

bool RunLog::AppendTo(const std::string& path, bool own_only) {
  std::uint64_t size = 0;
  try {
    size = files_.OpenInputFile(path)->Size();
  } catch (const Failure&) {
    // None yet, or none to read: nothing to rename.
  }
  try {
    if (size > 0 && size + text_.size() > kLogSizeLimit) {
      const std::string old = path + kOldLogSuffix;
      if (files_.TypeOf(old) != PathType::kNone) files_.RemoveFile(old);
      files_.Rename(path, old);
    }
    std::unique_ptr<OutputFile> file = files_.OpenAppendFile(path);
    // Made now or found: either way it must be this user's by now, in case
    // another made it in between.
    if (own_only && files_.OwnPath(path) != path) return false;
    file->Write(text_.data(), text_.size());
    file->Close();
    return true;
  } catch (const Failure&) {
    return false;
  }
}

// The run log: what one run did, in lines of UTF-8 text that the run
// collects as it goes and appends to update.log once, at its end.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/files.h"

/// The log's file name, next to the updater or in the temporary folder.
inline constexpr char kLogFileName[] = "update.log";
/// The name the log before it keeps: its own with this appended.
inline constexpr char kOldLogSuffix[] = ".1";
/// A log that this run's lines would take past this size is renamed first.
inline constexpr std::uint64_t kLogSizeLimit = 256 * 1024;
/// A line is cut to this many bytes, so that a run's lines stay far below
/// the limit.
inline constexpr std::size_t kLogLineLimit = 2000;

/// The updater's version, as the build gives it.
extern const char kUpdaterVersion[];

enum class LogLevel { kInfo, kWarning, kError };

struct LogLine {
  LogLevel level = LogLevel::kInfo;
  std::string text;
  bool operator==(const LogLine&) const = default;
};

/// `time` in ISO 8601 with its offset, e.g. "2026-12-16T21:30:05+01:00".
std::string Iso8601(const LocalTime& time);

/// `text` as a line of the log holds it: control characters (C0, DEL and
/// C1), the Unicode bidirectional controls and line and paragraph
/// separators, and bytes that are not UTF-8 (the ANSI code page's, overlong
/// forms) as "\xNN" for each byte, the password of an address
/// ("user:password@host") as "***", and cut to kLogLineLimit.
std::string LogText(std::string_view text);

class RunLog {
 public:
  /// Starts the log with its header line: the time, the updater's version
  /// and its path.
  RunLog(Files& files, Clock& clock);

  /// Adds a line, stamped with the time now. Never throws.
  void Add(LogLevel level, std::string_view text);
  void Add(const LogLine& line) { Add(line.level, line.text); }
  void Add(const std::vector<LogLine>& lines);

  /// Appends the lines to update.log in the updater's folder or, where that
  /// cannot be written, in the user's temporary folder: there only to a
  /// file this user owns, never through a link, and under this user's own
  /// name (Files::OwnPath) where another user's file or a link takes
  /// update.log. A log that this run would take past kLogSizeLimit becomes
  /// update.log.1 first, in place of the one before it. Returns the file
  /// written; nullopt when none could be. Never throws: a log is never
  /// worth changing the run.
  std::optional<std::string> Write();

  /// The lines so far, each ending in LF.
  const std::string& text() const { return text_; }

 private:
  // Appends the lines to the log at `path`, only when it is then this
  // user's own file where `own_only`; false when it cannot be done.
  bool AppendTo(const std::string& path, bool own_only);

  Files& files_;
  Clock& clock_;
  std::string folder_;  // the updater's, ending in its separator; or empty
  std::string text_;
};

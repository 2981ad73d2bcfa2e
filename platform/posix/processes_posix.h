// Process services over POSIX calls and /proc.
#pragma once

#include "platform/files.h"
#include "platform/processes.h"

class PosixProcesses : public Processes {
 public:
  explicit PosixProcesses(Files& files) : files_(files) {}

  /// An exclusive lock on a file named `name` in $XDG_RUNTIME_DIR, or in a
  /// per-user file in the temporary folder when that is unset. The lock goes
  /// with the process however it ends.
  MarkerResult CreateInstanceMarker(const std::string& name) override;
  /// Every process in /proc except this one.
  std::vector<ProcessEntry> ListProcesses() override;
  /// Sends SIGKILL (a POSIX process cannot be given an exit code).
  void Terminate(std::uint32_t id, std::uint32_t exit_code) override;
  /// Splits `command_line` at blanks (no shell) and starts the program in
  /// its own session, found in the executable's folder first, then on PATH.
  void StartCommandLine(const std::string& command_line) override;

 private:
  Files& files_;
};

/// The words of `command_line` between blanks.
std::vector<std::string> SplitAtBlanks(const std::string& command_line);

/// File name of a process's program from /proc/<id>: the executable's base
/// name, or that of its first argument where the executable cannot be read.
std::string ProcessExeName(const std::string& proc_dir);

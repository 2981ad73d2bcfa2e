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
  /// The processes in /proc whose "exe" link names the program's resolved
  /// path, byte for byte; one whose link cannot be read is left out.
  std::vector<std::uint32_t> ProcessesRunning(
      const std::string& program_path) override;
  /// Sends SIGKILL (a POSIX process cannot be given an exit code).
  void Terminate(std::uint32_t id, std::uint32_t exit_code) override;
  /// Starts the program with the arguments as they are (no shell, nothing
  /// split or joined) in its own session, found in the executable's folder
  /// first, then on PATH.
  void Start(const LaunchCommand& command) override;

 private:
  Files& files_;
};

/// The path of the program a process runs, from /proc/<id>/exe; empty where
/// it cannot be read (a process of another user, a zombie).
std::string ProcessExecutable(const std::string& proc_dir);

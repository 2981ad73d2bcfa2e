// Process services: the single-instance marker, the process list,
// termination and starting a command line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class MarkerResult {
  kCreated,        // this process now holds the marker
  kAlreadyExists,  // another process holds it
  kFailed,         // the marker could not be created at all
};

struct ProcessEntry {
  std::uint32_t id = 0;
  std::string exe_name;  // executable file name without folder
};

class Processes {
 public:
  virtual ~Processes() = default;

  /// Creates the system-wide marker `name` and tells whether it existed.
  /// A created marker is held until the process ends.
  virtual MarkerResult CreateInstanceMarker(const std::string& name) = 0;

  /// Every running process (an empty list when none can be listed).
  virtual std::vector<ProcessEntry> ListProcesses() = 0;

  /// Asks the system to end the process with `exit_code`; does not wait.
  /// Failures are silent.
  virtual void Terminate(std::uint32_t id, std::uint32_t exit_code) = 0;

  /// Starts `command_line` (bytes in the ANSI code page, as the updater's
  /// own arguments came) as a new process in the current directory, the
  /// program looked for first in the executable's folder. The result is not
  /// reported: the caller goes on either way.
  virtual void StartCommandLine(const std::string& command_line) = 0;
};

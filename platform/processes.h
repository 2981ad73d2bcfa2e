// Process services: the single-instance marker, finding and ending the
// processes of a program, and starting the main program.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

enum class MarkerResult {
  kCreated,        // this process now holds the marker
  kAlreadyExists,  // another process holds it
  kFailed,         // the marker could not be created at all
};

/// The program's own arguments, as its system gave them.
struct ProgramArguments {
  /// Each argument whole, without the program's own name.
  std::vector<std::string> list;
  /// Where the system hands a program one command line rather than a list
  /// (Windows): its text after the program's name, exactly as given, quotes
  /// included; `list` is that text split (base/command_line.h).
  std::optional<std::string> text = std::nullopt;
};

/// The arguments of the running program; `argc` and `argv` as `main` got
/// them (Windows reads the command line itself instead).
ProgramArguments OwnArguments(int argc, char** argv);

/// How the main program is started.
struct LaunchCommand {
  /// A file name, looked for in the executable's folder first.
  std::string program;
  /// Each argument whole, passed on as a list where the system starts a
  /// program with one (POSIX).
  std::vector<std::string> arguments;
  /// The program, two blanks and the arguments (the program alone without
  /// them): the text Windows starts, and what the run log shows.
  std::string command_line;
};

class Processes {
 public:
  virtual ~Processes() = default;

  /// Creates the system-wide marker `name` and tells whether it existed.
  /// A created marker is held until the process ends.
  virtual MarkerResult CreateInstanceMarker(const std::string& name) = 0;

  /// The processes, other than this one, whose executable is the file at
  /// `program_path` (full paths compared as the system compares them:
  /// without regard to case on Windows). A process whose executable cannot
  /// be read (another user's) is not among them.
  virtual std::vector<std::uint32_t> ProcessesRunning(
      const std::string& program_path) = 0;

  /// Asks the system to end the process with `exit_code`; does not wait.
  /// Failures are silent.
  virtual void Terminate(std::uint32_t id, std::uint32_t exit_code) = 0;

  /// Starts the program of `command` as a new process in the current
  /// directory, with its window shown normally, and does not wait for it.
  /// Throws Failure with the system's text when it cannot be started.
  virtual void Start(const LaunchCommand& command) = 0;
};

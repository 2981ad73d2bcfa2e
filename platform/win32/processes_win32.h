// Process services over the Windows API: a named semaphore as the instance
// marker, the Tool Help snapshot, TerminateProcess and CreateProcessW.
#pragma once

#include "platform/processes.h"

class Win32Processes : public Processes {
 public:
  /// CreateSemaphoreA with no security attributes, count 0, maximum 1. The
  /// handle of a created marker stays open until the process ends; that of
  /// an existing one is closed at once.
  MarkerResult CreateInstanceMarker(const std::string& name) override;
  /// From the Tool Help snapshot: each process of the program's file name
  /// whose image (QueryFullProcessImageNameW) is the program, both paths in
  /// their long form and compared without regard to case. None where
  /// kernel32 lacks the snapshot functions.
  std::vector<std::uint32_t> ProcessesRunning(
      const std::string& program_path) override;
  /// OpenProcess with all access, TerminateProcess, CloseHandle.
  void Terminate(std::uint32_t id, std::uint32_t exit_code) override;
  /// CreateProcessW with the command line, shown normally, in the current
  /// directory; a bare program name is looked for in the executable's
  /// folder first.
  void Start(const LaunchCommand& command) override;
};


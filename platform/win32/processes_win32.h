// Process services over the Windows API: a named semaphore as the instance
// marker, the Tool Help snapshot, TerminateProcess and CreateProcessA.
#pragma once

#include "platform/processes.h"

class Win32Processes : public Processes {
 public:
  /// CreateSemaphoreA with no security attributes, count 0, maximum 1. The
  /// handle of a created marker stays open until the process ends; that of
  /// an existing one is closed at once.
  MarkerResult CreateInstanceMarker(const std::string& name) override;
  /// From the Tool Help snapshot, this process included; names in the ANSI
  /// code page. Empty where kernel32 lacks the snapshot functions.
  std::vector<ProcessEntry> ListProcesses() override;
  /// OpenProcess with all access, TerminateProcess, CloseHandle.
  void Terminate(std::uint32_t id, std::uint32_t exit_code) override;
  /// CreateProcessA, shown normally, in the current directory; a bare
  /// program name is looked for in the executable's folder first.
  void StartCommandLine(const std::string& command_line) override;
};


// Dealing with other processes: the single-instance guard, ending the main
// program by name, and the command line that launches it.
#pragma once

#include <string>
#include <vector>

#include "platform/processes.h"
#include "platform/user_interface.h"

/// Name of the system-wide marker held by the first running copy.
inline constexpr char kSemaphoreName[] = "SemaphoreName";

/// True when another copy of the updater runs; its window titled `caption`
/// has then been restored or brought forward where one exists. False when
/// this process now holds the marker, or the marker could not be created.
bool ActivatePreviousInstance(Processes& processes, UserInterface& ui,
                              const std::string& caption);

/// Ends every running process whose executable file name equals
/// `exe_name`, folding only a-z to A-Z. Does not wait, reports nothing.
void KillProcessByName(Processes& processes, const std::string& exe_name);

/// True when the two file names have the same length and match once the
/// letters a-z are mapped to A-Z; no other character is folded.
bool SameExeName(const std::string& a, const std::string& b);

/// The main program's command line: `main_exe` alone when the arguments are
/// empty or blank, otherwise `main_exe`, a blank, and each argument with one
/// blank in front of it (so two blanks before the first).
std::string BuildLaunchCommandLine(const std::string& main_exe,
                                   const std::vector<std::string>& arguments);

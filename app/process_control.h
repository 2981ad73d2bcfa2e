// Dealing with other processes: the single-instance guard, ending the main
// program, and the command that launches it.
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

/// Ends every running process of the program file at `program_path` (this
/// installation's main program), but none of the same name elsewhere: a
/// copy in another folder holds none of the files being replaced. Does not
/// wait, reports nothing.
void KillProgramProcesses(Processes& processes,
                          const std::string& program_path);

/// How the main program `program` is started with the updater's own
/// `arguments`, each whole: `program` alone when every argument is blank
/// (or there is none); otherwise `program`, two blanks, and the arguments
/// as the system gave them (on Windows their text, quotes included, so
/// the main program reads what it would have read if started directly;
/// elsewhere each argument, shown in double quotes where it is empty or
/// holds a blank, a control character or a quote).
LaunchCommand BuildLaunchCommand(const std::string& program,
                                 const ProgramArguments& arguments);

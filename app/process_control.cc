// Dealing with other processes: the single-instance guard, ending the main
// program, and the command that launches it.
#include "app/process_control.h"

#include <algorithm>

#include "base/text.h"

namespace {

// `argument` as a command line in the run log shows it.
std::string Shown(const std::string& argument) {
  // An empty argument is quoted so that it stays visible. For example, a "b" is shown as "a
  // \"b\"", while backslashes are left as they are.
  const bool plain =
      !argument.empty() &&
      std::none_of(argument.begin(), argument.end(), [](char c) {
        // The cast keeps bytes from 128 up, as in UTF-8 text, from counting as negative and so as
        // blanks.
        return static_cast<unsigned char>(c) <= 32 || c == '"';
      });
  if (plain) return argument;
  std::string text = "\"";
  for (char c : argument) {
    if (c == '"') text += '\\';
    text += c;
  }
  return text + '"';
}

}  // namespace

bool ActivatePreviousInstance(Processes& processes, UserInterface& ui,
                              const std::string& caption) {
  // Any result but kAlreadyExists lets this instance go on.
  if (processes.CreateInstanceMarker(kSemaphoreName) !=
      MarkerResult::kAlreadyExists)
    return false;

  if (std::optional<WindowRef> window = ui.FindTopLevelWindow(caption)) {
    if (ui.IsIconic(*window))
      ui.ShowNormal(*window);
    else
      ui.SetForeground(*window);
  }
  // True even when no window was found: the marker alone decides.
  return true;
}

void KillProgramProcesses(Processes& processes,
                          const std::string& program_path) {
  for (std::uint32_t id : processes.ProcessesRunning(program_path))
    processes.Terminate(id, 0);
}

LaunchCommand BuildLaunchCommand(const std::string& program,
                                 const ProgramArguments& arguments) {
  LaunchCommand command{program, {}, program};
  // Also true for an empty list. One argument that is not blank keeps the whole list, blanks
  // included: {"", "x"} is shown as "" x.
  if (std::all_of(arguments.list.begin(), arguments.list.end(),
                  [](const std::string& a) { return Trim(a).empty(); }))
    return command;
  command.arguments = arguments.list;
  std::string text;
  // A given text replaces only what is shown; the arguments passed still come from the list.
  if (arguments.text) {
    text = *arguments.text;
  } else {
    for (const std::string& argument : arguments.list) {
      if (!text.empty()) text += ' ';
      text += Shown(argument);
    }
  }
  command.command_line = program + "  " + text;
  return command;
}

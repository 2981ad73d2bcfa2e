// Dealing with other processes: the single-instance guard, ending the main
// program by name, and the command line that launches it.
#include "app/process_control.h"

#include "base/text.h"

bool ActivatePreviousInstance(Processes& processes, UserInterface& ui,
                              const std::string& caption) {
  if (processes.CreateInstanceMarker(kSemaphoreName) !=
      MarkerResult::kAlreadyExists)
    return false;

  if (std::optional<WindowRef> window = ui.FindTopLevelWindow(caption)) {
    if (ui.IsIconic(*window))
      ui.ShowNormal(*window);
    else
      ui.SetForeground(*window);
  }
  return true;
}

bool SameExeName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  auto upper = [](char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; };
  for (size_t i = 0; i < a.size(); ++i)
    if (upper(a[i]) != upper(b[i])) return false;
  return true;
}

void KillProcessByName(Processes& processes, const std::string& exe_name) {
  for (const ProcessEntry& entry : processes.ListProcesses())
    if (SameExeName(entry.exe_name, exe_name)) processes.Terminate(entry.id, 0);
}

std::string BuildLaunchCommandLine(const std::string& main_exe,
                                   const std::vector<std::string>& arguments) {
  std::string argument_text;
  for (const std::string& argument : arguments) argument_text += ' ' + argument;
  if (Trim(argument_text).empty()) return main_exe;
  return main_exe + ' ' + argument_text;
}

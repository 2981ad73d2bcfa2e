// A test tool: the end of an update run on its own, with the system's real
// services, as the run does it. "apply_tool extract [ARGS...]" applies
// "u.zip" next to the tool, shows the boxes the run would and launches
// "Velto20.exe" with ARGS; "apply_tool browse URL" takes the browser step.
// Either way the tool then ends as the updater would: it exits after a
// launch and otherwise stays open until it is closed.
#include <cstdio>
#include <string>
#include <vector>

#include "app/install_paths.h"
#include "app/messages.h"
#include "app/process_control.h"
#include "app/update_run.h"
#include "apply/apply_package.h"
#include "apply/browser_step.h"
#include "base/failure.h"
#include "platform/platform.h"

namespace {

void ShowError(Platform& platform, const std::string& text) {
  platform.ui.ShowMessageBox(kApplicationTitle, text, BoxIcon::kError);
}

void ApplyAndLaunch(Platform& platform, const InstallPaths& paths,
                    const ProgramArguments& arguments) {
  const ApplyReport report =
      ApplyPackage(platform.files, platform.ui, platform.cancellation,
                   paths.package_file, paths.folder);
  for (const std::string& text :
       ApplyReportTexts(report, paths.package_file, paths.folder))
    ShowError(platform, text);
  try {
    platform.processes.Start(BuildLaunchCommand(paths.main_program, arguments));
  } catch (const Failure& failure) {
    ShowError(platform, NotLaunchedText(paths.main_program, failure));
  }
  platform.ui.PostQuit();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (!(mode == "extract" || (mode == "browse" && argc == 3))) {
    std::fprintf(stderr, "usage: %s extract [ARGS...] | browse URL\n", argv[0]);
    return 2;
  }
  Platform& platform = SystemPlatform();
  platform.ui.Initialize();
  platform.ui.SetTitle(kApplicationTitle);
  const InstallPaths paths = InstallPathsIn(platform.files.ExecutableFolder());
  try {
    if (mode == "extract")
      ApplyAndLaunch(platform, paths,
                     {std::vector<std::string>(argv + 2, argv + argc)});
    else
      ShowInBrowser(platform.browser, argv[2]);
  } catch (const Failure& failure) {
    ShowError(platform, FailureBoxText(failure.what()));
  }
  platform.ui.RunMessageLoop(kWindowCaption, kWindowWidth, kWindowHeight);
  return 0;
}

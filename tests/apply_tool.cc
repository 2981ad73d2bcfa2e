// A test tool: the updater's two ways of applying an update, run on their
// own with the system's real services, as the update sequence will call
// them. "apply_tool extract [ARGS...]" applies "u.zip" next to the tool and
// launches "Velto20.exe" with ARGS; "apply_tool browse URL" takes the
// browser fallback. Either way the run then ends as the updater's would:
// it exits after a launch and otherwise stays open until it is closed.
#include <cstdio>
#include <string>
#include <vector>

#include "app/auto.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (!(mode == "extract" || (mode == "browse" && argc == 3))) {
    std::fprintf(stderr, "usage: %s extract [ARGS...] | browse URL\n", argv[0]);
    return 2;
  }
  Platform& platform = SystemPlatform();
  platform.ui.Initialize();
  platform.ui.SetTitle("Update");
  std::vector<std::string> arguments;
  if (mode == "extract") arguments.assign(argv + 2, argv + argc);
  Tupdate update(platform, arguments);
  update.run().MainExeName = "Velto20.exe";
  if (mode == "extract")
    update.RunStep([&] { update.veltoDownloadComplete(); });
  else
    update.RunStep([&] { update.OpenInternetExplorer(argv[2]); });
  platform.ui.RunMessageLoop(update.Caption(), update.ClientWidth(),
                             update.Height());
  return 0;
}

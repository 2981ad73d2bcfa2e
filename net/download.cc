// The download driver.
#include "net/download.h"

#include <memory>
#include <optional>

#include "net/url.h"

void Download(DownloadContext context, const std::string& url, int mode,
              std::string& text) {
  // Declared before the display built on it, so that it is destroyed after it, also when HttpGet
  // throws.
  std::unique_ptr<ProgressWindow> window;
  std::optional<ProgressDisplay> progress;
  if (mode == kFileMode) {
    window = context.platform.ui.CreateProgressWindow();
    progress.emplace(*window, context.platform.ui, context.platform.clock);
    // The context is this call's own copy, so the caller's never points to the local display.
    context.progress = &*progress;
  }
  context.DownloadState = mode == kFileMode ? 1 : 2;
  const HostAndPath split = ExtractHostAndPath(url);
  const std::string target =
      context.platform.files.ExecutableFolder() + kPackageFile;
  HttpGet(context, split.host, split.path, target, context.platform.tcp, mode,
          text);
}

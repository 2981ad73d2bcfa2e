// A scoped temporary folder for the tests that use real files.
#include "platform/testing/temp_folder.h"

#include <chrono>
#include <stdexcept>
#include <string>

namespace fs = std::filesystem;

TempFolder::TempFolder(const fs::path& prefix)
    : saved_current_(fs::current_path()) {
  // The time in ticks tells apart test programs that run at once.
  const auto stamp =
      std::chrono::steady_clock::now().time_since_epoch().count();
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path candidate = fs::temp_directory_path() / prefix;
    candidate += ".";
    candidate += std::to_string(stamp);
    candidate += ".";
    candidate += std::to_string(attempt);
    if (fs::create_directory(candidate)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("no temporary folder could be made");
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  fs::current_path(saved_current_, ignored);
  fs::remove_all(path_, ignored);
}

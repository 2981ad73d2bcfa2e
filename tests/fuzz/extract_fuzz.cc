// Fuzz target: any bytes as the update package, extracted by the real
// extraction with the real archive service into a temporary installation
// folder; nothing may appear outside that folder, and no link inside it.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "apply/apply_package.h"
#include "platform/testing/fake_platform.h"
#include "platform/testing/install_files.h"
#include "platform/testing/zip_builder.h"

namespace fs = std::filesystem;

namespace {

// The installation lies a few folders deep, so that a name climbing out of
// it by up to four levels still lands where the check below looks.
struct Layout {
  Layout() {
    std::string pattern = (fs::temp_directory_path() / "extract_fuzz.XXXXXX");
    if (!mkdtemp(pattern.data())) std::abort();
    root = pattern;
    app = root / "a" / "b" / "c" / "app";
    fs::create_directories(app);
    WriteFileContent((root / "marker").string(), "untouched");
  }
  ~Layout() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }

  fs::path root;
  fs::path app;
};

[[noreturn]] void Escaped(const fs::path& path) {
  std::fprintf(stderr, "written outside the folder or as a link: %s\n",
               path.c_str());
  std::abort();
}

// Everything below `root` must be the folders on the way to the
// installation, the marker, or a file or folder inside the installation.
void CheckTree(const Layout& layout) {
  const std::set<fs::path> expected = {
      layout.root / "a", layout.root / "a" / "b", layout.root / "a" / "b" / "c",
      layout.app, layout.root / "marker"};
  for (auto it = fs::recursive_directory_iterator(layout.root);
       it != fs::recursive_directory_iterator(); ++it) {
    const fs::path& path = it->path();
    if (expected.count(path)) continue;
    auto [inside, _] = std::mismatch(layout.app.begin(), layout.app.end(),
                                     path.begin(), path.end());
    if (inside != layout.app.end() || it->is_symlink()) Escaped(path);
  }
  if (FileContent((layout.root / "marker").string()) != "untouched")
    Escaped(layout.root / "marker");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  // The extraction enters the installation folder; the fuzzer writes its
  // findings relative to where it started.
  static const fs::path start = fs::current_path();
  static Layout layout;
  static InstallFiles files(layout.app.string() + "/");

  fs::remove_all(layout.app);
  fs::create_directories(layout.app);
  const std::string package = (layout.app / "u.zip").string();
  WriteFileContent(package,
                   std::string(reinterpret_cast<const char*>(data), size));
  FakePlatform fake;
  ApplyPackage(files, fake.ui, fake.cancellation, package,
               layout.app.string() + "/");
  fs::current_path(start);
  CheckTree(layout);
  return 0;
}

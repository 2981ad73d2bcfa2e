// The tests' installation: version 1 in a fake file system with the package
// of version 2 beside it, what it holds after either, and the apply that
// puts one over the other.
#pragma once

#include <map>
#include <set>
#include <string>

#include "apply/apply_package.h"
#include "platform/testing/fake_platform.h"
#include "platform/testing/zip_builder.h"

namespace installation_fixture {

inline constexpr char kFolder[] = "/install/";
inline constexpr char kPackage[] = "/install/u.zip";

/// What the installation holds, the package and the work folder aside.
struct Installation {
  std::map<std::string, std::string> files;
  std::set<std::string> folders;
  std::map<std::string, unsigned> modes;
  bool operator==(const Installation&) const = default;
};

inline Installation InstallationOf(const FakeFiles& files) {
  FakeTree tree = files.Tree([](const std::string& path) {
    return path != kPackage && !path.starts_with("/install/.update-work");
  });
  return {std::move(tree.files), std::move(tree.folders),
          std::move(tree.modes)};
}

/// Version 1 with the package of version 2: files in folders, a new folder,
/// the updater itself, and files that stay.
inline void Arrange(FakePlatform& fake) {
  using Type = ZipItem::Type;
  FakeFiles& files = fake.files;
  files.folders.insert("/install/lang");
  files.files["/install/Velto20.exe"] = "program 1";
  files.modes["/install/Velto20.exe"] = 0755;
  files.files["/install/update"] = "updater 1";
  files.modes["/install/update"] = 0755;
  files.files["/install/main_serial.txt"] = "1";
  files.files["/install/lang/de.txt"] = "Hallo 1";
  files.files["/install/notes.txt"] = "the user's own";
  files.files[kPackage] = BuildZip({
      {"Velto20.exe", "program 2", Type::kFile, 0755},
      {"update", "updater 2", Type::kFile, 0755},
      {"lang/", "", Type::kFolder, 0755},
      {"lang/de.txt", "Hallo 2"},
      {"lang/fr.txt", "Bonjour 2"},
      {"plugins/pdf/pdf.dll", "plugin 2"},
      {"main_serial.txt", "2"},
  });
}

/// The installation before the update, or after it.
inline Installation Expected(bool updated) {
  FakePlatform fake;
  Arrange(fake);
  if (updated) {
    FakeFiles& files = fake.files;
    files.files["/install/Velto20.exe"] = "program 2";
    files.files["/install/update"] = "updater 2";
    files.files["/install/lang/de.txt"] = "Hallo 2";
    files.files["/install/lang/fr.txt"] = "Bonjour 2";
    files.folders.insert("/install/plugins");
    files.folders.insert("/install/plugins/pdf");
    files.files["/install/plugins/pdf/pdf.dll"] = "plugin 2";
    files.files["/install/main_serial.txt"] = "2";
    files.modes["/install/lang/fr.txt"] = 0644;
    files.modes["/install/lang/de.txt"] = 0644;
    files.modes["/install/main_serial.txt"] = 0644;
    files.modes["/install/plugins"] = 0755;
    files.modes["/install/plugins/pdf"] = 0755;
    files.modes["/install/plugins/pdf/pdf.dll"] = 0644;
  }
  return InstallationOf(fake.files);
}

inline ApplyReport Apply(FakePlatform& fake) {
  return ApplyPackage(fake.files, fake.ui, fake.cancellation, kPackage,
                      kFolder);
}

}  // namespace installation_fixture

#include "apply/entry_name.h"

#include <gtest/gtest.h>

namespace {

struct NameCase {
  const char* name;
  std::optional<Refusal> posix;    // the verdict without Windows's rules
  std::optional<Refusal> windows;  // and with them
};

constexpr std::nullopt_t kAccepted = std::nullopt;

const NameCase kNames[] = {
    {"Velto20.exe", kAccepted, kAccepted},
    {"dir/sub/file.txt", kAccepted, kAccepted},
    {"dir\\sub\\file.txt", kAccepted, kAccepted},
    {"dir/", kAccepted, kAccepted},
    {"./a.txt", kAccepted, kAccepted},
    {"a//b.txt", kAccepted, kAccepted},
    {"..a/b..", kAccepted, Refusal::kTrailingDotOrBlank},
    {"", Refusal::kEmpty, Refusal::kEmpty},
    {"./", Refusal::kEmpty, Refusal::kEmpty},
    // Absolute, UNC and device paths.
    {"/etc/passwd", Refusal::kAbsolute, Refusal::kAbsolute},
    {"\\Windows\\win.ini", Refusal::kAbsolute, Refusal::kAbsolute},
    {"\\\\?\\C:\\x.txt", Refusal::kAbsolute, Refusal::kAbsolute},
    {"\\\\.\\PhysicalDrive0", Refusal::kAbsolute, Refusal::kAbsolute},
    {"\\\\server\\share\\x.txt", Refusal::kAbsolute, Refusal::kAbsolute},
    {"//server/share/x.txt", Refusal::kAbsolute, Refusal::kAbsolute},
    {"C:x.txt", Refusal::kDriveLetter, Refusal::kDriveLetter},
    {"c:\\x.txt", Refusal::kDriveLetter, Refusal::kDriveLetter},
    {"Z:/x.txt", Refusal::kDriveLetter, Refusal::kDriveLetter},
    // Climbing out, with either separator.
    {"..", Refusal::kParentFolder, Refusal::kParentFolder},
    {"../x.txt", Refusal::kParentFolder, Refusal::kParentFolder},
    {"..\\x.txt", Refusal::kParentFolder, Refusal::kParentFolder},
    {"a/../../x.txt", Refusal::kParentFolder, Refusal::kParentFolder},
    {"a\\..\\..\\x.txt", Refusal::kParentFolder, Refusal::kParentFolder},
    {"a/b/..", Refusal::kParentFolder, Refusal::kParentFolder},
    {"a/./../x", Refusal::kParentFolder, Refusal::kParentFolder},
    // The updater's own work folder, in any case and with either separator.
    {".update-work", Refusal::kWorkFolder, Refusal::kWorkFolder},
    {".UPDATE-WORK/journal", Refusal::kWorkFolder, Refusal::kWorkFolder},
    {"./.update-work\\stage/x", Refusal::kWorkFolder, Refusal::kWorkFolder},
    {"sub/.update-work/x", kAccepted, kAccepted},
    {".update-worker", kAccepted, kAccepted},
    // Names that only Windows takes apart.
    {"...", kAccepted, Refusal::kTrailingDotOrBlank},
    {"dir./x.txt", kAccepted, Refusal::kTrailingDotOrBlank},
    {"name ", kAccepted, Refusal::kTrailingDotOrBlank},
    {"folder /x.txt", kAccepted, Refusal::kTrailingDotOrBlank},
    {"file.txt:stream", kAccepted, Refusal::kColon},
    {"dir/C:x.txt", kAccepted, Refusal::kColon},
    {"CON", kAccepted, Refusal::kDeviceName},
    {"con.txt", kAccepted, Refusal::kDeviceName},
    {"dir/Aux.h", kAccepted, Refusal::kDeviceName},
    {"NUL.tar.gz", kAccepted, Refusal::kDeviceName},
    {"prn/x.txt", kAccepted, Refusal::kDeviceName},
    {"COM1", kAccepted, Refusal::kDeviceName},
    {"com9.log", kAccepted, Refusal::kDeviceName},
    {"LPT1.txt", kAccepted, Refusal::kDeviceName},
    {"lpt0", kAccepted, Refusal::kDeviceName},
    {"COM\xC2\xB9.txt", kAccepted, Refusal::kDeviceName},
    {"CON .txt", kAccepted, Refusal::kDeviceName},
    {"conin$", kAccepted, Refusal::kDeviceName},
    // Near misses that are ordinary names everywhere.
    {"CONSOLE.txt", kAccepted, kAccepted},
    {"COM10", kAccepted, kAccepted},
    {"LPT", kAccepted, kAccepted},
    {"com1x.txt", kAccepted, kAccepted},
    {"NULL", kAccepted, kAccepted},
    {"x.CON", kAccepted, kAccepted},
    {" CON", kAccepted, kAccepted},
};

}  // namespace

TEST(EntryNameTest, VerdictsWithAndWithoutWindowsRules) {
  for (const NameCase& c : kNames) {
    EXPECT_EQ(CheckEntryName(c.name, false), c.posix) << '"' << c.name << '"';
    EXPECT_EQ(CheckEntryName(c.name, true), c.windows) << '"' << c.name << '"';
  }
}

TEST(EntryNameTest, BackslashesSeparateFoldersInTheWrittenPath) {
  EXPECT_EQ(PortablePath("dir\\sub/file.txt"), "dir/sub/file.txt");
  EXPECT_EQ(PortablePath("plain.txt"), "plain.txt");
}

TEST(EntryNameTest, InstallPathsLeaveOutEmptyAndCurrentElements) {
  EXPECT_EQ(InstallPath("./lang//de.txt"), "lang/de.txt");
  EXPECT_EQ(InstallPath("lang\\de.txt"), "lang/de.txt");
  EXPECT_EQ(InstallPath("lang/"), "lang");
  EXPECT_EQ(InstallPath("plain.txt"), "plain.txt");
}

/*
 * Pins down the verdicts of CheckEntryName and the paths that PortablePath and InstallPath make.
 * The ordinary cases sit in one table that gives two verdicts for a name, without and with the
 * Windows rules, and one test runs through it. The reserved device names are generated instead, in
 * several spellings. The functions keep no state, so the cases are independent and may be added in
 * any order.
 */
#include "apply/entry_name.h"

#include <gtest/gtest.h>

namespace {

// Where the two verdicts differ, the name is harmful only on Windows. Where both give the same
// refusal, the rule applies on every platform.
struct NameCase {
  const char* name;
  std::optional<Refusal> posix;    // the verdict without Windows's rules
  std::optional<Refusal> windows;  // and with them
};

// Converts to an empty optional in the table and compares directly with a returned one, so both
// read as a verdict.
constexpr std::nullopt_t kAccepted = std::nullopt;

// When a name breaks several rules, the row holds the one found first: "C:x.txt" also has a colon
// but counts as a drive letter. "@" and "[" are the characters just before "A" and just after "Z",
// so they catch a letter range that is one too wide. "..a/b.." passes without Windows rules
// because only an element that is exactly ".." climbs out.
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
    // The first and last letters, in both cases.
    {"a:x", Refusal::kDriveLetter, Refusal::kDriveLetter},
    {"A:x", Refusal::kDriveLetter, Refusal::kDriveLetter},
    {"z:/x.txt", Refusal::kDriveLetter, Refusal::kDriveLetter},
    {"Z:/x.txt", Refusal::kDriveLetter, Refusal::kDriveLetter},
    {"@:x", kAccepted, Refusal::kColon},
    {"[:x", kAccepted, Refusal::kColon},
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

TEST(EntryNameTest, EveryReservedDeviceNameIsRefusedOnWindowsOnly) {
  // The loop below adds 13 numbers for each of the two ports, which makes 32 devices. With three
  // forms and two spellings of each, 192 names are checked.
  std::vector<std::string> devices = {"CON", "PRN",    "AUX",
                                      "NUL", "CONIN$", "CONOUT$"};
  for (const char* port : {"COM", "LPT"}) {
    for (char digit = '0'; digit <= '9'; ++digit)
      devices.push_back(std::string(port) + digit);
    // The superscripts one to three count as digits.
    for (const char* superscript : {"\xC2\xB9", "\xC2\xB2", "\xC2\xB3"})
      devices.push_back(std::string(port) + superscript);
  }
  for (const std::string& device : devices) {
    // The bare name, one with an extension, and one inside a folder with two extensions. The last
    // shows that elements after the first are checked too, and that the stem ends at the first
    // dot.
    for (const std::string& name :
         {device, device + ".txt", "dir/" + device + ".tar.gz"}) {
      // Only A to Z are lowered, so "$" and the bytes of the superscripts stay intact.
      std::string lower = name;
      for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      for (const std::string& spelled : {name, lower}) {
        EXPECT_EQ(CheckEntryName(spelled, true), Refusal::kDeviceName)
            << spelled;
        // The same name must pass without the Windows rules, so the refusal cannot come from a
        // rule for every platform.
        EXPECT_EQ(CheckEntryName(spelled, false), kAccepted) << spelled;
      }
    }
  }
  // Superscript four and up are no digits here.
  EXPECT_EQ(CheckEntryName("COM\xE2\x81\xB4", true), kAccepted);
}

TEST(EntryNameTest, VerdictsWithAndWithoutWindowsRules) {
  for (const NameCase& c : kNames) {
    // The name is printed on a failure because the line number is the same for every row.
    EXPECT_EQ(CheckEntryName(c.name, false), c.posix) << '"' << c.name << '"';
    EXPECT_EQ(CheckEntryName(c.name, true), c.windows) << '"' << c.name << '"';
  }
}

TEST(EntryNameTest, BackslashesSeparateFoldersInTheWrittenPath) {
  // Only the separators change here; dropping elements is left to InstallPath.
  EXPECT_EQ(PortablePath("dir\\sub/file.txt"), "dir/sub/file.txt");
  EXPECT_EQ(PortablePath("plain.txt"), "plain.txt");
}

TEST(EntryNameTest, InstallPathsLeaveOutEmptyAndCurrentElements) {
  // The elements are ".", "lang", an empty one and "de.txt"; the first and third are dropped.
  EXPECT_EQ(InstallPath("./lang//de.txt"), "lang/de.txt");
  EXPECT_EQ(InstallPath("lang\\de.txt"), "lang/de.txt");
  // Nothing follows the trailing slash, so a folder entry gets a path without one.
  EXPECT_EQ(InstallPath("lang/"), "lang");
  EXPECT_EQ(InstallPath("plain.txt"), "plain.txt");
}

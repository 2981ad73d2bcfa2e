// Applying a package with the real files of the system, on packages built
// by the test in a temporary installation folder, and the boxes the run
// shows for what it reports.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "app/messages.h"
#include "apply/apply_package.h"
#include "platform/testing/fake_platform.h"
#include "platform/testing/install_files.h"
#include "platform/testing/temp_folder.h"
#include "platform/testing/zip_builder.h"

namespace fs = std::filesystem;

namespace {

// A temporary folder with the installation "app/" and a marker file in
// "outside/", which is the current directory.
class ApplyDiskTest : public ::testing::Test {
 protected:
  // The current directory starts outside the installation, so a file written under a relative name
  // before the run changes directory would show up in Tree() under "outside/".
  void SetUp() override {
    fs::create_directories(root_ / "app");
    fs::create_directories(root_ / "outside");
    WriteFileContent((root_ / "outside/marker").string(), "untouched");
    fs::current_path(root_ / "outside");
  }

  // The package lies inside the installation folder itself, which is why "app/u.zip" appears in
  // the expected trees.
  void Publish(const std::vector<ZipItem>& items) {
    WriteFileContent(package_, BuildZip(items));
  }

  // Applies the package as the run does; returns the texts of the boxes
  // the run then shows before it launches the main program.
  std::vector<std::string> Run() {
    // The report is kept in a member so that a test can check its counts and outcome beside the
    // texts. An empty result means that the run had nothing to tell the user.
    report_ =
        ApplyPackage(files_, fake_.ui, fake_.cancellation, package_, app_);
    return ApplyReportTexts(report_, package_, app_);
  }

  // Every path below the temporary folder, relative to it; folders end in
  // "/", links in "@".
  std::vector<std::string> Tree() {
    std::vector<std::string> paths;
    // The iterator lists a link to a folder but does not enter it. The link test comes first
    // because is_directory follows links and would mark such a link "/".
    for (const fs::directory_entry& entry :
         fs::recursive_directory_iterator(root_))
      paths.push_back(fs::relative(entry.path(), root_).string() +
                      (entry.is_symlink()     ? "@"
                       : entry.is_directory() ? "/"
                                              : ""));
    // Directory order is unspecified. Sorting goes by bytes, so "Velto20.exe" comes before
    // "big.dat".
    std::sort(paths.begin(), paths.end());
    return paths;
  }

  unsigned Mode(const std::string& name) {
    struct stat info;
    // lstat describes a link itself, not the file it leads to.
    EXPECT_EQ(lstat((app_ + name).c_str(), &info), 0) << name;
    // Drops the file type but keeps setuid, setgid and sticky beside the permissions: 0100755
    // becomes 0755, while 0104755 would show as 04755.
    return info.st_mode & 07777;
  }

  // The order of these members matters: they are initialised from top to bottom, and the paths and
  // files_ are built from the ones above them.
  TempFolder temp_{"apply_package_disk_test"};
  const fs::path root_ = temp_.path();
  const std::string app_ = (root_ / "app").string() + "/";
  const std::string package_ = app_ + "u.zip";
  InstallFiles files_{app_};
  FakePlatform fake_;
  ApplyReport report_;
};

using Type = ZipItem::Type;

}  // namespace

TEST_F(ApplyDiskTest, PackageIsInstalledAndNothingIsLeftBehind) {
  WriteFileContent(app_ + "Velto20.exe", "old program");
  // The installed program is made newer than its entry, so a run that skipped newer files would
  // fail here.
  fs::last_write_time(app_ + "Velto20.exe",
                      fs::file_time_type::clock::now() + std::chrono::hours(1));
  // "lang/de/" has no entry of its own, so the run has to create that folder for texts.txt.
  Publish({{"Velto20.exe", "new program"},
           {"lang/", "", Type::kFolder, 0755},
           {"lang/de/texts.txt", "Hallo"},
           ZipItem("big.dat", std::string(300000, 'b')).Stored()});
  EXPECT_EQ(Run(), std::vector<std::string>{});
  // The two are texts.txt and big.dat; folders are not counted.
  EXPECT_EQ(report_.added, 2);
  EXPECT_EQ(report_.replaced, 1);
  EXPECT_EQ(FileContent(app_ + "Velto20.exe"), "new program");
  EXPECT_EQ(FileContent(app_ + "lang/de/texts.txt"), "Hallo");
  EXPECT_EQ(FileContent(app_ + "big.dat"), std::string(300000, 'b'));
  // The entries' times are the files' times.
  struct stat info;
  ASSERT_EQ(stat((app_ + "Velto20.exe").c_str(), &info), 0);
  // The old file was stamped an hour ahead, so a stamp that had survived the replacement would not
  // match.
  EXPECT_EQ(info.st_mtime, 1600000000);
  EXPECT_EQ(fs::current_path(), root_ / "app");
  // The full listing also shows that no work folder or temporary file remains, while the package
  // itself stays.
  EXPECT_EQ(Tree(), (std::vector<std::string>{
                        "app/", "app/Velto20.exe", "app/big.dat", "app/lang/",
                        "app/lang/de/", "app/lang/de/texts.txt", "app/u.zip",
                        "outside/", "outside/marker"}));
}

TEST_F(ApplyDiskTest, DamagedEntriesInstallNothing) {
  const std::string data = "the new program, long enough to be deflated well";
  const ZipItem program("Velto20.exe", data, Type::kFile, 0755);
  // Each case copies the same intact entry and spoils one thing, so the reason can be matched
  // exactly. A byte 0xff opens a deflate block with type bits 11, a reserved type, hence the
  // invalid header. The lying size claims 100000 bytes for data that unpacks to 48.
  struct Case {
    const char* name;
    ZipItem item;
    const char* reason;
  } cases[] = {
      {"bad CRC", ZipItem(program).Crc(0x12345678),
       "The entry's data does not match its CRC-32 checksum."},
      {"corrupt deflated data",
       ZipItem(program).Packed(std::string(20, '\xff')),
       "The entry's deflated data is damaged: invalid block header."},
      {"unsupported method", ZipItem(program).Method(14),
       "The entry is packed with method 14, which is not supported."},
      {"a size that lies", ZipItem(program).Size(100000),
       "The entry holds less data than its size says."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The installation is written afresh for each case, so damage done in one round cannot pass
    // into the next.
    WriteFileContent(app_ + "Velto20.exe", "old program");
    chmod((app_ + "Velto20.exe").c_str(), 0755);
    WriteFileContent(app_ + "main_serial.txt", "1.0");
    // The version would move forward with the rest: it must not.
    Publish(
        {{"main_serial.txt", "2.0"}, {"a.txt", "a"}, c.item, {"z.txt", "z"}});
    // The spoiled entry stands third, with intact ones before and after it. Neither
    // main_serial.txt and a.txt, which come first, nor z.txt may reach the installation.
    const std::vector<std::string> boxes = Run();
    EXPECT_EQ(report_.outcome, ApplyReport::Outcome::kNotInstalled);
    EXPECT_EQ(boxes, std::vector<std::string>{
                         "The update could not be installed: Velto20.exe: " +
                         std::string(c.reason) + " Nothing was installed."});
    EXPECT_EQ(FileContent(app_ + "Velto20.exe"), "old program");
    EXPECT_EQ(Mode("Velto20.exe"), 0755u);
    EXPECT_EQ(FileContent(app_ + "main_serial.txt"), "1.0");
    EXPECT_EQ(Tree(), (std::vector<std::string>{
                          "app/", "app/Velto20.exe", "app/main_serial.txt",
                          "app/u.zip", "outside/", "outside/marker"}));
  }
}

TEST_F(ApplyDiskTest, UnusablePackagesAreReportedAndNothingIsWritten) {
  // A ZIP archive closes with its end record, so taking off a single byte already leaves that
  // record incomplete.
  const std::string whole = BuildZip({{"a.txt", "a"}, {"b.txt", "b"}});
  const std::pair<const char*, std::string> kPackages[] = {
      {"empty", ""},
      {"cut short", whole.substr(0, whole.size() / 2)},
      {"cut before its end record", whole.substr(0, whole.size() - 1)},
      {"no archive", "This is not a ZIP archive at all."},
  };
  for (const auto& [kind, content] : kPackages) {
    SCOPED_TRACE(kind);
    WriteFileContent(package_, content);
    const std::vector<std::string> boxes = Run();
    // Stops the test here if there is no box, since boxes[0] is read next.
    ASSERT_EQ(boxes.size(), 1u);
    // rfind with position 0 can match at the very start or not at all, which makes it a prefix
    // test. The detail after the colon is left open because it differs between the packages.
    EXPECT_EQ(boxes[0].rfind("The update package " + package_ +
                                 " cannot be read as a ZIP archive: ",
                             0),
              0u)
        << boxes[0];
    EXPECT_EQ(Tree(), (std::vector<std::string>{"app/", "app/u.zip", "outside/",
                                                "outside/marker"}));
  }
  // A missing package has its own text, apart from that of an unreadable one.
  fs::remove(package_);
  EXPECT_EQ(Run(),
            std::vector<std::string>{"The update package " + package_ +
                                     " was not found. Nothing was installed."});
}

TEST_F(ApplyDiskTest, NothingIsWrittenOutsideTheFolder) {
  // An absolute path to a file that exists: an entry that got through under this name would change
  // the content checked below.
  const std::string marker = (root_ / "outside/marker").string();
  Publish({
      {"../outside/marker", "overwritten"},
      {"..\\outside\\marker", "overwritten"},
      {"sub/../../outside/marker", "overwritten"},
      {marker, "overwritten"},
      {"\\\\?\\" + marker, "overwritten"},
      {"\\\\.\\" + marker, "overwritten"},
      {"\\\\server\\share\\marker", "overwritten"},
      {"C:/marker", "overwritten"},
      // A link out of the folder, then a file through it.
      {"escape", "../outside", Type::kLink, 0777},
      {"escape/marker", "inside"},
      {".update-work/journal", "update-journal 1\nnew ../x\nend\n"},
      {"ok.txt", "ok"},
  });
  const std::vector<std::string> boxes = Run();

  EXPECT_EQ(FileContent(marker), "untouched");
  // The link "escape" is refused, so "escape/marker" lands in an ordinary new folder of that name.
  // It is listed as "app/escape/" and not "app/escape@", and the marker outside stays as it was.
  EXPECT_EQ(Tree(),
            (std::vector<std::string>{
                "app/", "app/escape/", "app/escape/marker", "app/ok.txt",
                "app/u.zip", "outside/", "outside/marker"}));
  ASSERT_EQ(boxes.size(), 1u);
  const std::string& listed = boxes[0];
  // Of the twelve entries, escape/marker and ok.txt are written. The other ten are refused, and
  // each takes one line after the opening sentence, which makes ten line breaks.
  EXPECT_EQ(std::count(listed.begin(), listed.end(), '\n'), 10) << listed;
  EXPECT_NE(listed.find("\nescape: refused, links are not extracted"),
            std::string::npos);
  EXPECT_NE(listed.find("\n.update-work/journal: refused, the name is that "
                        "of the updater's work folder"),
            std::string::npos);
}

TEST_F(ApplyDiskTest, InstalledLinksAreReplacedNotWrittenThrough) {
  const std::string outside = (root_ / "outside").string() + "/";
  WriteFileContent(outside + "target.txt", "outside");
  WriteFileContent(outside + "hard.txt", "outside");
  // Opening either name for writing would change the file outside: the symbolic link leads to it,
  // and the hard link shares its data.
  fs::create_symlink(outside + "target.txt", app_ + "linked.txt");
  fs::create_hard_link(outside + "hard.txt", app_ + "shared.txt");
  // A file newer than the entry and read-only.
  WriteFileContent(app_ + "newer.txt", "installed");
  // Replacing a directory entry needs write permission on the folder, not on the old file, so 0444
  // need not stop the update.
  chmod((app_ + "newer.txt").c_str(), 0444);
  Publish({{"newer.txt", "from the package"},
           {"linked.txt", "from the package"},
           {"shared.txt", "from the package"}});
  EXPECT_EQ(Run(), std::vector<std::string>{});
  for (const char* name : {"newer.txt", "linked.txt", "shared.txt"}) {
    EXPECT_EQ(FileContent(app_ + name), "from the package") << name;
    // symlink_status looks at the name itself. A check that follows links would also pass for a
    // link left in place.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(app_ + name))) << name;
  }
  EXPECT_EQ(FileContent(outside + "target.txt"), "outside");
  EXPECT_EQ(FileContent(outside + "hard.txt"), "outside");
}

TEST_F(ApplyDiskTest, PermissionBits) {
  WriteFileContent(app_ + "Velto20.exe", "old");
  chmod((app_ + "Velto20.exe").c_str(), 0750);
  WriteFileContent(app_ + "tool", "old");
  chmod((app_ + "tool").c_str(), 0755);
  // The mask is fixed because the expected modes depend on it: a new file gets 0666 without 022,
  // which is 0644. It belongs to the whole process, so the old one is put back at the end.
  const mode_t mask = umask(022);
  Publish({// Made on Windows: no Unix bits, so the installed ones stay.
           ZipItem("Velto20.exe", "new").Dos(),
           ZipItem("new.txt", "new").Dos(),
           // Unix bits count, but never setuid, setgid or sticky.
           {"tool", "new", Type::kFile, 04775},
           // A folder with the DOS read-only attribute stays writable.
           ZipItem("ro/", "", Type::kFolder, std::nullopt).Dos(0x11),
           ZipItem("ro/a.txt", "a").Dos(),
           {"unix-ro/", "", Type::kFolder, 0555},
           {"unix-ro/b.txt", "b", Type::kFile, 0444}});
  EXPECT_EQ(Run(), std::vector<std::string>{});
  EXPECT_EQ(Mode("Velto20.exe"), 0750u);
  EXPECT_EQ(Mode("new.txt"), 0644u);
  // 04775 loses setuid and becomes 0775, and the mask then takes the group's write bit, which
  // leaves 0755.
  EXPECT_EQ(Mode("tool"), 0755u);
  EXPECT_EQ(Mode("ro"), 0755u);
  // The entry says 0555; the owner's write bit is added, giving 0755. The file below keeps its
  // 0444.
  EXPECT_EQ(Mode("unix-ro"), 0755u);
  EXPECT_EQ(Mode("unix-ro/b.txt"), 0444u);
  // A second update of the same folders goes through.
  Publish({ZipItem("ro/a.txt", "a2").Dos(),
           {"unix-ro/b.txt", "b2", Type::kFile, 0444}});
  // Had a folder been left without write permission, an ordinary user could not replace the files
  // in it now.
  EXPECT_EQ(Run(), std::vector<std::string>{});
  EXPECT_EQ(FileContent(app_ + "ro/a.txt"), "a2");
  EXPECT_EQ(FileContent(app_ + "unix-ro/b.txt"), "b2");
  umask(mask);
}

TEST_F(ApplyDiskTest, EncryptedEntriesAreListedAndTheOthersInstalled) {
  // Debian's zip makes a real encrypted entry.
  fs::create_directories(root_ / "src");
  WriteFileContent((root_ / "src/secret.txt").string(), "hidden");
  WriteFileContent((root_ / "src/open.txt").string(), "open");
  // The first zip call creates the package with an encrypted entry, the second adds a plain one to
  // the same archive. Changing into the folder first keeps its path out of the entry names.
  std::string command = "cd '" + (root_ / "src").string() +
                        "' && zip -q -P password '" + package_ +
                        "' secret.txt && zip -q '" + package_ + "' open.txt";
  // Without a working zip command the test ends here instead of failing later on a package that
  // was not made.
  ASSERT_EQ(std::system(command.c_str()), 0);
  fs::remove_all(root_ / "src");

  // Unlike a damaged entry, an encrypted one does not hold back the rest: it is listed, and
  // open.txt is installed.
  EXPECT_EQ(Run(),
            std::vector<std::string>{
                "The update is incomplete. These entries of u.zip were not "
                "written:\nsecret.txt: encrypted, and no password is set"});
  EXPECT_EQ(FileContent(app_ + "open.txt"), "open");
  EXPECT_FALSE(fs::exists(app_ + "secret.txt"));
}

TEST_F(ApplyDiskTest, AFileThatCannotBeReplacedInstallsNothing) {
  // A folder that is not empty takes the program's name, so the new file cannot simply be put in
  // its place.
  fs::create_directories(app_ + "Velto20.exe/held");
  Publish({{"a.txt", "a"}, {"Velto20.exe", "new"}, {"z.txt", "z"}});
  EXPECT_EQ(Run(), std::vector<std::string>{
                       "The update could not be installed: Velto20.exe: The "
                       "installation has a folder of that name. Nothing was "
                       "installed."});
  // a.txt comes before the blocked entry in the package and is missing all the same, as is z.txt
  // after it. The folder keeps its content.
  EXPECT_EQ(Tree(), (std::vector<std::string>{
                        "app/", "app/Velto20.exe/", "app/Velto20.exe/held/",
                        "app/u.zip", "outside/", "outside/marker"}));
}

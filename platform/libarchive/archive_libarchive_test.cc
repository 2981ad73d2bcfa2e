/*
 * Runs the libarchive-backed reader against real ZIP archives in a temporary folder. A test writes
 * an archive, in some cases damages its bytes, opens it with "app/" as the base folder and then
 * looks at the entries, the error texts and the files on disk. "outside/" is the control: tests
 * that try to write beyond the base folder check that its content is unchanged. Writing changes
 * the current directory of the whole process, so a test that depends on it sets it first.
 */
#include "platform/libarchive/archive_libarchive.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "base/failure.h"
#include "platform/testing/temp_folder.h"
#include "platform/testing/zip_writer.h"

namespace fs = std::filesystem;

namespace {

// A temporary folder holding "app/" (the base folder) and "outside/".
class LibarchiveTest : public ::testing::Test {
 protected:
  // base_ ends in "/" because the tests append file names to it directly. The archive itself lies
  // in the folder it is unpacked into.
  void SetUp() override {
    fs::create_directories(root_ / "app");
    fs::create_directories(root_ / "outside");
    base_ = (root_ / "app").string() + "/";
    package_ = base_ + "u.zip";
  }

  // Stops at the nullopt after the last entry; damage found on the way is thrown as Failure and
  // fails the test. Callers may pass a temporary reader, which lives until this has returned.
  std::vector<ArchiveEntry> ReadAll(ArchiveReader& reader) {
    std::vector<ArchiveEntry> entries;
    while (std::optional<ArchiveEntry> entry = reader.NextEntry())
      entries.push_back(*entry);
    return entries;
  }

  // Writes every entry under its own name; returns the names refused with
  // their texts.
  std::vector<std::string> WriteAll(ArchiveReader& reader) {
    std::vector<std::string> errors;
    while (std::optional<ArchiveEntry> entry = reader.NextEntry())
      if (std::optional<std::string> error = reader.WriteEntry(entry->name))
        errors.push_back(entry->name + ": " + *error);
    return errors;
  }

  // Empty when the archive opens without a Failure, so a test for damage compares against "".
  std::string OpenFailure() {
    try {
      archives_.OpenZip(package_, base_);
    } catch (const Failure& failure) {
      return failure.what();
    }
    return "";
  }

  TempFolder temp_{"archive_libarchive_test"};
  // Initialized from temp_, which therefore has to be declared before it.
  const fs::path root_ = temp_.path();
  std::string base_;
  std::string package_;
  LibarchiveArchives archives_;
};

}  // namespace

TEST_F(LibarchiveTest, ReadsNamesTypesSizesAndEncryption) {
  WriteZip(package_, {{"dir/", "", EntryType::kDirectory},
                      {"dir/a.txt", "alpha"},
                      {"d\xC3\xAFr/\xC3\xBCn\xC3\xAF.txt", "utf"},
                      {"link", "dir/a.txt", EntryType::kSymlink}});
  std::vector<ArchiveEntry> entries = ReadAll(*archives_.OpenZip(package_, base_));
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].name, "dir/");
  EXPECT_EQ(entries[0].type, EntryType::kDirectory);
  EXPECT_EQ(entries[1].name, "dir/a.txt");
  EXPECT_EQ(entries[1].type, EntryType::kFile);
  // "alpha" has five bytes.
  EXPECT_EQ(entries[1].size, 5);
  EXPECT_FALSE(entries[1].encrypted);
  EXPECT_EQ(entries[2].name, "d\xC3\xAFr/\xC3\xBCn\xC3\xAF.txt");
  EXPECT_EQ(entries[3].type, EntryType::kSymlink);

  // Written over the first archive, whose reader was a temporary and is closed by now.
  WriteZip(package_, {{"secret.txt", "hidden"}}, {.password = "password"});
  entries = ReadAll(*archives_.OpenZip(package_, base_));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_TRUE(entries[0].encrypted);
}

TEST_F(LibarchiveTest, NamesWithoutTheUtf8FlagAreReadAsCodePage437) {
  WriteZip(package_, {{"Xbc.txt", "x"}});
  // Exchanging one byte for one keeps the lengths and offsets in the archive valid, and the
  // checksum covers an entry's data, not its name, so the edited archive still opens.
  std::string bytes = FileContent(package_);
  // 0x84 is "ä" in code page 437; the name occurs in both headers.
  for (size_t at; (at = bytes.find("Xbc.txt")) != std::string::npos;)
    bytes[at] = '\x84';
  WriteFileContent(package_, bytes);
  std::vector<ArchiveEntry> entries = ReadAll(*archives_.OpenZip(package_, base_));
  ASSERT_EQ(entries.size(), 1u);
  // The literal is split because a hex escape takes in every hex digit that follows: unsplit, "b"
  // and "c" would become part of "\xA4".
  EXPECT_EQ(entries[0].name, "\xC3\xA4" "bc.txt");
}

TEST_F(LibarchiveTest, WritesFilesAndFoldersBelowTheBaseFolder) {
  WriteZip(package_, {{"empty/", "", EntryType::kDirectory},
                      {"a/b/c.txt", "deep"},
                      {"top.txt", "top"}});
  // Starts in the wrong folder on purpose: if the reader did not change to the base folder, the
  // relative names would land in "outside" and the check for emptiness below would fail.
  fs::current_path(root_ / "outside");
  EXPECT_EQ(WriteAll(*archives_.OpenZip(package_, base_)),
            std::vector<std::string>{});
  EXPECT_TRUE(fs::is_directory(root_ / "app/empty"));
  EXPECT_EQ(FileContent(base_ + "a/b/c.txt"), "deep");
  EXPECT_EQ(FileContent(base_ + "top.txt"), "top");
  // Relative names are written against the base folder, which stays the
  // current directory.
  EXPECT_EQ(fs::current_path(), root_ / "app");
  EXPECT_TRUE(fs::is_empty(root_ / "outside"));
  EXPECT_TRUE(fs::exists(package_));
}

TEST_F(LibarchiveTest, ReplacesExistingFilesWithoutWritingThroughThem) {
  WriteZip(package_, {{"newer.txt", "from the package"},
                      {"linked.txt", "from the package"},
                      {"shared.txt", "from the package"}});
  // A file newer than the entry and read-only.
  WriteFileContent(base_ + "newer.txt", "installed");
  // A day ahead of now, so that a writer that keeps newer files would leave "installed" in place.
  fs::last_write_time(base_ + "newer.txt",
                      fs::file_time_type::clock::now() + std::chrono::hours(24));
  // The mode forbids opening the file for writing, but removing it needs only write permission on
  // the folder, so replacing still works.
  chmod((base_ + "newer.txt").c_str(), 0444);
  // A symbolic link and a hard link to files outside the folder.
  std::string outside = (root_ / "outside").string() + "/";
  WriteFileContent(outside + "target.txt", "outside");
  WriteFileContent(outside + "hard.txt", "outside");
  fs::create_symlink(outside + "target.txt", base_ + "linked.txt");
  // Both names share one file: writing into "shared.txt" in place would also change "hard.txt",
  // which the last check would show.
  fs::create_hard_link(outside + "hard.txt", base_ + "shared.txt");

  EXPECT_EQ(WriteAll(*archives_.OpenZip(package_, base_)),
            std::vector<std::string>{});
  for (const char* name : {"newer.txt", "linked.txt", "shared.txt"}) {
    EXPECT_EQ(FileContent(base_ + name), "from the package") << name;
    // symlink_status looks at the name itself; following a link that was left in place would also
    // report a regular file.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(base_ + name))) << name;
  }
  EXPECT_EQ(FileContent(outside + "target.txt"), "outside");
  EXPECT_EQ(FileContent(outside + "hard.txt"), "outside");
}

TEST_F(LibarchiveTest, NothingIsWrittenOutsideEvenWhenAskedTo) {
  // The extraction checks names before it asks for a write; libarchive's own
  // checks stand behind that.
  std::string outside = (root_ / "outside").string();
  // Makes "escape/x.txt" look like a plain name below the base folder although it leads to
  // "outside/x.txt". The other paths get there by "..", or by an absolute name.
  fs::create_directory_symlink(outside, base_ + "escape");
  WriteZip(package_, {{"x.txt", "evil"}});
  for (const std::string& path :
       std::vector<std::string>{"../outside/x.txt", "a/../../outside/x.txt",
                           outside + "/x.txt", "escape/x.txt"}) {
    // A reader only moves forward and writes its current entry, so each path needs a fresh one,
    // moved to the entry by NextEntry.
    std::unique_ptr<ArchiveReader> reader = archives_.OpenZip(package_, base_);
    ASSERT_TRUE(reader->NextEntry());
    EXPECT_TRUE(reader->WriteEntry(path).has_value()) << path;
  }
  EXPECT_TRUE(fs::is_empty(outside));
}

TEST_F(LibarchiveTest, AFileThatCannotBeReplacedLeavesTheOthersWritten) {
  WriteZip(package_, {{"first.txt", "1"}, {"busy", "2"}, {"last.txt", "3"}});
  // A folder with content where the file belongs cannot be replaced, not
  // even by root.
  fs::create_directories(base_ + "busy/inside");
  // The refused entry comes second, so "last.txt" shows that the reader goes on after a failed
  // write.
  std::vector<std::string> errors = WriteAll(*archives_.OpenZip(package_, base_));
  ASSERT_EQ(errors.size(), 1u);
  // rfind from position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(errors[0].rfind("busy: ", 0), 0u) << errors[0];
  EXPECT_NE(errors[0].find("Directory not empty"), std::string::npos)
      << errors[0];
  EXPECT_EQ(FileContent(base_ + "first.txt"), "1");
  EXPECT_EQ(FileContent(base_ + "last.txt"), "3");
}

TEST_F(LibarchiveTest, DataThatDoesNotMatchItsChecksumIsReported) {
  // Stored without compression, a changed byte is still readable data; in compressed data it could
  // break the decompression before the checksum is compared.
  WriteZip(package_, {{"a.txt", std::string(1000, 'a')}, {"b.txt", "b"}},
           {.stored = true});
  std::string bytes = FileContent(package_);
  // The stored data follows the first local header: 30 bytes, the name and
  // the extra field. Only the checksum tells a changed byte.
  auto field = [&](size_t at) {
    // Reads a 16-bit little-endian number: bytes 05 00 give 5. The casts keep a byte of 0x80 or
    // more from turning negative.
    return static_cast<unsigned char>(bytes[at]) |
           static_cast<unsigned char>(bytes[at + 1]) << 8;
  };
  // Offsets 26 and 28 hold the lengths of the name and the extra field. For "a.txt" without an
  // extra field this is 30 + 5 + 0 + 2 = 37, the third data byte, where 'a' (0x61) becomes '4'
  // (0x34).
  bytes[30 + field(26) + field(28) + 2] ^= 0x55;
  WriteFileContent(package_, bytes);
  std::unique_ptr<ArchiveReader> reader = archives_.OpenZip(package_, base_);
  ASSERT_TRUE(reader->NextEntry());
  // NextEntry succeeds above because the mismatch shows only once the data has been read, which
  // happens during the write.
  std::optional<std::string> error = reader->WriteEntry("a.txt");
  ASSERT_TRUE(error.has_value());
  EXPECT_NE(error->find("CRC"), std::string::npos) << *error;
}

TEST_F(LibarchiveTest, DamagedCentralDirectoryIsFoundWhenOpening) {
  WriteZip(package_, {{"a.txt", "a"}, {"b.txt", "b"}});
  std::string bytes = FileContent(package_);
  // The signature of the first central directory header.
  size_t central = bytes.find(std::string("PK\x01\x02", 4));
  ASSERT_NE(central, std::string::npos);
  // Breaks only the signature. The local headers and the data stay whole, so a reader that went by
  // those could still extract "a.txt"; the last check rules that out.
  bytes[central + 2] = 'X';
  WriteFileContent(package_, bytes);
  EXPECT_NE(OpenFailure(), "");
  EXPECT_FALSE(fs::exists(base_ + "a.txt"));
}

TEST_F(LibarchiveTest, OpeningAMissingFileGivesTheSystemsText) {
  // This test writes no archive, so nothing exists at package_.
  EXPECT_NE(OpenFailure().find("No such file or directory"),
            std::string::npos);
}

TEST_F(LibarchiveTest, OnlyFilesAndFoldersAreWritten) {
  WriteZip(package_, {{"link", "/etc/passwd", EntryType::kSymlink}});
  std::unique_ptr<ArchiveReader> reader = archives_.OpenZip(package_, base_);
  ASSERT_TRUE(reader->NextEntry());
  EXPECT_TRUE(reader->WriteEntry("link").has_value());
  // Asks about the link itself, so one left behind would be noticed even if its target did not
  // exist.
  EXPECT_FALSE(fs::exists(fs::symlink_status(base_ + "link")));
}

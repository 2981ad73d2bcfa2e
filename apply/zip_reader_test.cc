// The ZIP reader: the central directory, and each entry's data inflated and
// checked, on archives built byte by byte.
#include <gtest/gtest.h>

#include <random>

#include "apply/zip_directory.h"
#include "apply/zip_entry_data.h"
#include "base/failure.h"
#include "platform/testing/fake_platform.h"
#include "platform/testing/zip_builder.h"

namespace {

using Type = ZipItem::Type;

// Each test builds an archive in memory, puts it into the fake file system and reads it back
// through the real directory and data readers. Open and Directory serve the tests that look at the
// archive as a whole, while Data turns one entry's outcome, good or bad, into a single string that
// a table of cases can compare. Damage is made by the builder's options or by changing single
// bytes at offsets the ZIP format fixes.
class ZipReaderTest : public ::testing::Test {
 protected:
  std::unique_ptr<InputFile> Open(const std::string& bytes) {
    fake_.files.files["/install/u.zip"] = bytes;
    return fake_.files.OpenInputFile("/install/u.zip");
  }
  std::vector<ZipEntry> Directory(const std::string& bytes) {
    // The file is closed at the end of this statement; a test that also reads entry data has to
    // keep its own file open, as Data does.
    return ReadZipDirectory(*Open(bytes));
  }
  // The data of the archive's only entry, or the failure's text.
  std::string Data(const ZipItem& item) {
    std::unique_ptr<InputFile> file = Open(BuildZip({item}));
    const std::vector<ZipEntry> entries = ReadZipDirectory(*file);
    std::string data;
    try {
      // With `at`, an unexpectedly empty directory ends the test with an exception instead of
      // reading past the vector.
      ReadZipEntryData(*file, entries.at(0),
                       [&](std::string_view block) { data.append(block); });
    } catch (const Failure& failure) {
      // Checked here, the kind and the path hold for each failing case of the table without being
      // listed there.
      EXPECT_EQ(failure.kind(), ErrorKind::kDamaged);
      EXPECT_EQ(failure.path(), item.name);
      // Blocks that arrived before the failure are dropped, so a case sees either the whole data
      // or the failure's text.
      return std::string("failure: ") + failure.what();
    }
    return data;
  }

  FakePlatform fake_;
};

std::string Noise(std::size_t size) {
  // The fixed seed gives the same bytes on every run, and the standard fixes this generator's
  // output, so a failure can be repeated anywhere.
  std::mt19937 random(7);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

}  // namespace

TEST_F(ZipReaderTest, TheDirectoryTellsNamesTypesModesSizesAndTimes) {
  const std::vector<ZipEntry> entries = Directory(BuildZip({
      {"dir/", "", Type::kFolder, 0755},
      {"dir/a.txt", "alpha", Type::kFile, 0640},
      {"d\xC3\xAFr/\xC3\xBCn\xC3\xAF.txt", "utf"},
      {"link", "dir/a.txt", Type::kLink, 0777},
      ZipItem("dos.txt", "dos").Dos(0x01),
      ZipItem("DOSDIR", "").Dos(0x10),
      ZipItem("\x84"
              "bc.txt",
              "cp437")
          .NameInCodePage437(),
  }));
  ASSERT_EQ(entries.size(), 7u);
  EXPECT_EQ(entries[0].type, EntryType::kFolder);
  EXPECT_EQ(entries[1].name, "dir/a.txt");
  EXPECT_EQ(entries[1].type, EntryType::kFile);
  EXPECT_EQ(entries[1].size, 5u);
  // The mode holds the file type as well: 0100000 marks a regular file, and 0640 is the permission
  // given above.
  EXPECT_EQ(entries[1].unix_mode, 0100640u);
  EXPECT_EQ(entries[1].modified, 1600000000);
  EXPECT_FALSE(entries[1].encrypted());
  EXPECT_EQ(entries[2].name, "d\xC3\xAFr/\xC3\xBCn\xC3\xAF.txt");
  EXPECT_EQ(entries[3].type, EntryType::kLink);
  // Made on a DOS system: no Unix bits, folders by their attribute.
  EXPECT_EQ(entries[4].unix_mode, std::nullopt);
  EXPECT_EQ(entries[4].type, EntryType::kFile);
  // The name has no trailing slash, so only the DOS directory attribute 0x10 can make this a
  // folder.
  EXPECT_EQ(entries[5].type, EntryType::kFolder);
  // Without the UTF-8 flag a name is in code page 437: 0x84 is "ä".
  EXPECT_EQ(entries[6].name,
            "\xC3\xA4"
            "bc.txt");
  // The bytes as the archive has them, before conversion. The literal is split because a hex
  // escape takes in every hex digit that follows, and "b" and "c" are hex digits.
  EXPECT_EQ(entries[6].raw_name,
            "\x84"
            "bc.txt");
}

TEST_F(ZipReaderTest, DataIsInflatedAndCheckedBeforeItCounts) {
  // More than the reader's block of 262144 bytes, so the stored case needs at least two reads and
  // a checksum carried from one to the next.
  const std::string noise = Noise(300000);
  const std::string text(200000, 'z');
  // The hand-made deflate bytes fail at different points. In 0xff the three lowest bits announce a
  // last block of the reserved type 3, which is damage at once. In 0x02 they announce a block with
  // fixed codes, but the five bits left are too few for a code, so the inflater asks for more and
  // the packed data has run out. The size 0xFFFFFFF0 is huge yet below 0xFFFFFFFF, which ZIP64
  // reserves as a marker.
  struct Case {
    const char* name;
    ZipItem item;
    std::string result;
  } cases[] = {
      {"deflated", {"a", text}, text},
      {"stored", ZipItem("a", noise).Stored(), noise},
      {"empty", {"a", ""}, ""},
      {"sizes in a data descriptor", ZipItem("a", text).WithDataDescriptor(),
       text},
      {"bad CRC", ZipItem("a", text).Crc(1),
       "failure: The entry's data does not match its CRC-32 checksum"},
      {"corrupt deflated data",
       ZipItem("a", text).Packed(std::string("\xff\xff\xff", 3)),
       "failure: The entry's deflated data is damaged: invalid block header"},
      {"deflated data cut short",
       ZipItem("a", text).Packed(std::string("\x02", 1)),
       "failure: The entry's deflated data is cut short"},
      {"a size that is too small", ZipItem("a", text).Size(100),
       "failure: The entry holds more data than its size says"},
      {"a size that is too large",
       ZipItem("a", "15 bytes of data").Size(0xFFFFFFF0u),
       "failure: The entry holds less data than its size says"},
      {"stored sizes that disagree", ZipItem("a", "abc").Stored().Size(4),
       "failure: The stored entry's sizes disagree"},
      {"unsupported method", ZipItem("a", text).Method(12),
       "failure: The entry is packed with method 12, which is not supported"},
      {"encrypted", ZipItem("a", text).FlaggedEncrypted(),
       "failure: The entry is encrypted"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Data(c.item), c.result);
  }
}

TEST_F(ZipReaderTest, ADamagedLocalHeaderIsFound) {
  std::string bytes = BuildZip({{"a.txt", "alpha"}});
  // The first entry's local header opens the archive, so this breaks its signature. The directory
  // stays intact and still reads; the failure comes only when the data is looked for.
  bytes[0] = 'X';
  std::unique_ptr<InputFile> file = Open(bytes);
  const std::vector<ZipEntry> entries = ReadZipDirectory(*file);
  EXPECT_THROW(ReadZipEntryData(*file, entries.at(0), [](std::string_view) {}),
               Failure);
}

TEST_F(ZipReaderTest, ArchivesThatCannotBeReadAreRefusedWhole) {
  const std::string whole = BuildZip({{"a.txt", "a"}, {"b.txt", "b"}});
  std::string two_volumes = whole;
  // Without a comment the end record is the last 22 bytes. Offset 4 in it is the number of this
  // volume, 10 the total count of entries, and 16 to 19 the directory's offset, lowest byte first;
  // 0x7f in byte 19 therefore moves the directory to about 2 GB.
  two_volumes[whole.size() - 22 + 4] = 1;
  std::string more_entries = whole;
  more_entries[whole.size() - 22 + 10] = 9;
  std::string far_directory = whole;
  far_directory[whole.size() - 22 + 19] = 0x7f;
  const std::pair<const char*, std::string> kArchives[] = {
      {"empty", ""},
      {"cut short", whole.substr(0, whole.size() / 2)},
      {"cut before its end record", whole.substr(0, whole.size() - 1)},
      {"no archive", "This is not a ZIP archive at all."},
      {"several volumes", two_volumes},
      {"more entries than its directory holds", more_entries},
      {"a directory beyond the end", far_directory},
  };
  for (const auto& [name, bytes] : kArchives) {
    SCOPED_TRACE(name);
    // A try block rather than EXPECT_THROW, because the failure's kind is checked too.
    try {
      Directory(bytes);
      ADD_FAILURE() << "no failure";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.kind(), ErrorKind::kDamaged);
    }
  }
}

TEST_F(ZipReaderTest, TheEndRecordEndsTheFileAndTheDirectoryLiesWhereItSays) {
  const std::string whole = BuildZip({{"a.txt", "alpha"}, {"b.txt", "beta"}});
  const std::size_t end = whole.size() - 22;  // the end record's place
  // An update whose program is a stored archive of its own (a .jar, say):
  // cut right after the inner archive's end record, the file ends with a
  // complete archive that is not the package.
  const std::string inner = BuildZip({{"Velto20.exe", "not this one"}});
  const std::string outer =
      BuildZip({ZipItem("lib/inner.jar", inner).Stored(), {"c.txt", "c"}});
  // The inner archive is stored, so its bytes stand unchanged in the outer one and can be found.
  // Its offsets count from its own start, which here lies behind the outer local header, so its
  // directory is not where its end record says.
  const std::string cut_after_inner =
      outer.substr(0, outer.find(inner) + inner.size());
  // Takes the bytes by value, so each case changes a fresh copy and `whole` stays intact.
  const auto with = [](std::string bytes, std::size_t at, char value) {
    bytes[at] = value;
    return bytes;
  };
  struct Case {
    const char* name;
    std::string bytes;
    std::size_t entries;  // when it reads; 0 when it is damaged
  } cases[] = {
      {"as written", whole, 2},
      {"with a comment", BuildZip({{"a.txt", "alpha"}}, {"made by hand"}), 1},
      {"with a ZIP64 end", BuildZip({{"a.txt", "a"}, {"b.txt", "b"}},
                                    {"", true}),
       2},
      {"with a ZIP64 end and a comment",
       BuildZip({{"a.txt", "a"}}, {"note", true}), 1},
      {"empty", BuildZip({}), 0},
      {"data in front", std::string(1000, 'x') + whole, 0},
      {"data behind", whole + "trailing", 0},
      {"a nested stored archive, cut right after its end", cut_after_inner, 0},
      {"a comment longer than the file", with(whole, end + 20, 1), 0},
      {"a comment that ends before the file",
       BuildZip({{"a.txt", "alpha"}}, {"made by hand"}) + "!", 0},
      {"the directory's offset one less",
       with(whole, end + 16, static_cast<char>(whole[end + 16] - 1)), 0},
      {"the directory's offset one more",
       with(whole, end + 16, static_cast<char>(whole[end + 16] + 1)), 0},
      {"the directory's size one less",
       with(whole, end + 12, static_cast<char>(whole[end + 12] - 1)), 0},
      {"the directory's size one more",
       with(whole, end + 12, static_cast<char>(whole[end + 12] + 1)), 0},
      {"fewer entries than its directory holds", with(whole, end + 10, 1), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A count of 0 is also right for the archive without entries, so that case is told apart by
    // its name; under another name it would be expected to fail.
    if (c.entries > 0 || std::string(c.name) == "empty") {
      EXPECT_EQ(Directory(c.bytes).size(), c.entries);
      continue;
    }
    try {
      Directory(c.bytes);
      ADD_FAILURE() << "no failure";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.kind(), ErrorKind::kDamaged);
    }
  }
  // Read whole, the nested archive's entry is what it is: one stored file.
  const std::vector<ZipEntry> entries = Directory(outer);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, "lib/inner.jar");
}

TEST_F(ZipReaderTest, ADirectoryEntryWithZip64SizesAndOffset) {
  const std::string content = Noise(3000);
  // The small entry comes first so that the second one's local header has an offset other than 0.
  std::unique_ptr<InputFile> file = Open(BuildZip(
      {{"first.txt", "first"}, ZipItem("big.bin", content).Zip64()}));
  const std::vector<ZipEntry> entries = ReadZipDirectory(*file);
  ASSERT_EQ(entries.size(), 2u);
  const ZipEntry& big = entries[1];
  EXPECT_EQ(big.size, content.size());
  // 0xFFFFFFFF in the directory means that the real value is in the ZIP64 extra field; seeing it
  // here would mean that the field was not used.
  EXPECT_NE(big.compressed_size, 0xFFFFFFFFu);
  EXPECT_GT(big.local_header_offset, 0u);
  EXPECT_LT(big.local_header_offset, 0xFFFFFFFFu);
  std::string data;
  ReadZipEntryData(*file, big,
                   [&](std::string_view block) { data.append(block); });
  EXPECT_EQ(data, content);
}

/*
 * Checks the reading of the update document, the version comparison and the verdict that joins
 * them. The first two tests are tables for ReadUpdateDocument and IsNewerVersion alone; the last
 * two go through CheckUpdateInfo and look at how document values replace the addresses passed in.
 * Inputs are plain strings, so no platform or fake is needed, and the tests share no state.
 */
#include "app/check_update_info.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>

using namespace std::string_literals;

TEST(ReadUpdateDocumentTest, ReadsKeyedLines) {
  // One document and what reading it must give. Expected values name version, package URL and
  // server address in that order; the signature may be left out, as it defaults to empty.
  struct Case {
    std::string document;
    UpdateDocument expected;
  };
  // The `s` suffix on some literals builds a std::string of full length; without it the text would
  // end at its zero byte. In "Versions2.10" the "s" takes the place of the separator and is
  // dropped, leaving "2.10".
  const Case cases[] = {
      {"Version=2.10\n", {"2.10", "", ""}},
      {"Version 2.10\n", {"2.10", "", ""}},
      {"Version:2.10\r\n", {"2.10", "", ""}},
      {"  Version=2.10\n", {"2.10", "", ""}},
      // The blank after the key is the separator; the rest is the value.
      {"Version = 2.10\n", {"= 2.10", "", ""}},
      {"Versions2.10\n", {"2.10", "", ""}},
      {"Version=1 .0\n", {"1 .0", "", ""}},
      {"\tVersion=1.0\t \x01\r\n", {"1.0", "", ""}},
      {"Version=9\n", {"9", "", ""}},
      {"UpdateURL=http://192.0.2.10/u.zip\n",
       {"", "http://192.0.2.10/u.zip", ""}},
      {"UpdateURL: http://192.0.2.10/u.zip\n",
       {"", " http://192.0.2.10/u.zip", ""}},
      {"UpdateURL=http://h/a?x=1\n", {"", "http://h/a?x=1", ""}},
      {"UpdateURL=x\n", {"", "x", ""}},
      {"UpdateURLx\n", {"", "", ""}},
      {"Details=192.0.2.10\n", {"", "", "192.0.2.10"}},
      {"Details 192.0.2.10 \n", {"", "", "192.0.2.10"}},
      // Keys compare exactly and by their own characters only.
      {"version=2.10\nVERSION=2\nVer sion=2\n", {"", "", ""}},
      {"updateurl=x\nUpdate URL=x\ndetails=x\nDETAILS=x\n", {"", "", ""}},
      {"<html><body>404 Not Found</body></html>\n", {"", "", ""}},
      // The last version line counts, even when empty; empty "UpdateURL"
      // and "Details" values do not.
      {"Version=3.0\nVersion=\n", {"", "", ""}},
      {"Version=3.0\nVersion\n", {"", "", ""}},
      {"Version=3.0\nVersion=3.1\n", {"3.1", "", ""}},
      {"UpdateURL=a\nUpdateURL=\nUpdateURL\n", {"", "a", ""}},
      {"UpdateURL=a\nUpdateURL=b\n", {"", "b", ""}},
      {"Details=a\nDetails=\n", {"", "", "a"}},
      // Only LF ends a line; what follows the last LF is never read.
      {"Version=3.0", {"", "", ""}},
      {"Version=3.0\rUpdateURL=u\rDetails=d\r", {"", "", ""}},
      {"Version=1\nVersion=2", {"1", "", ""}},
      {"\n\n\nVersion=1\n\n", {"1", "", ""}},
      {"", {"", "", ""}},
      {"Version=2\0 5\n"s, {"2\0 5"s, "", ""}},
      // The signature line reads like the others and changes none of them;
      // its last line counts.
      {"Version=2\nSignature=c2ln\nUpdateURL=u\n", {"2", "u", "", "c2ln"}},
      {"Signature:a\nSignature=\n", {"", "", "", ""}},
      {"Signature=a\nsignature=b\n", {"", "", "", "a"}},
      {"Signature=a", {"", "", "", ""}},
  };
  for (const Case& c : cases) {
    // Prints the document with its control characters escaped when a check fails, so the failing
    // row can be found.
    SCOPED_TRACE(testing::PrintToString(c.document));
    UpdateDocument read = ReadUpdateDocument(c.document);
    // Compared field by field, since UpdateDocument declares no equality operator; a failure also
    // names the field that differs.
    EXPECT_EQ(read.version, c.expected.version);
    EXPECT_EQ(read.update_url, c.expected.update_url);
    EXPECT_EQ(read.fallback_address, c.expected.fallback_address);
    EXPECT_EQ(read.signature, c.expected.signature);
  }
}

TEST(IsNewerVersionTest, ComparesTrimmedZeroTerminatedUnsignedBytes) {
  // `newer` tells whether `document` must count as greater than `installed`, so many pairs appear
  // in both directions.
  struct Case {
    std::string document;
    std::string installed;
    bool newer;
  };
  // The rows fix the byte order as the rule: "10" is not newer than "9", because '1' is less than
  // '9'. The row with "= 2.10" shows what a blank before the equals sign leads to: the value
  // starts with '=', which sorts after the digits and so beats "9.9".
  const Case cases[] = {
      {"2.10", "2.9", false},
      {"2.9", "2.10", true},
      {"10", "9", false},
      {"1.0.1", "1.0", true},
      {"1.0", "1.0", false},
      {"1.0b", "1.0B", true},
      {"", "1.0", false},
      {"1.0", "", true},
      {"", "", false},
      {"1.2", "1.2.1", false},
      {"1.2.1", "1.2", true},
      {"= 2.10", "9.9", true},
      {"1.0", " \t1.0\t ", false},
      {"1.1", "\t1.0\r", true},
      {" 1.1 ", "1.1", false},
      // A zero byte ends a text for the comparison.
      {"2\0 5"s, "2", false},
      {"2\0 5"s, "1", true},
      {"2", "2\0 5"s, false},
      // Bytes above 127 are greater than every ASCII character.
      {"\xE9", "z", true},
      {"z", "\xE9", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsNewerVersion(c.document, c.installed), c.newer)
        << testing::PrintToString(c.document) << " against "
        << testing::PrintToString(c.installed);
  }
}

// The three keyed lines must give the same verdict in each order and with both line ends, which
// makes 6 orders times 2 line ends, or 12 documents.
TEST(CheckUpdateInfoTest, WholeDocumentInAnyLineOrder) {
  std::array<std::string, 3> lines = {"Version=3.0",
                                      "UpdateURL=http://192.0.2.10/u.zip",
                                      "Details=192.0.2.10"};
  // next_permutation steps upwards and returns false after the last order, so starting from sorted
  // lines is what makes the loop cover all six.
  std::sort(lines.begin(), lines.end());
  do {
    for (const char* line_end : {"\n", "\r\n"}) {
      std::string document;
      for (const std::string& line : lines) document += line + line_end;
      // Since it follows the last line end, it also shows that an unfinished last line does not
      // disturb the lines before it.
      document += "@";  // a closing mark, never read
      SCOPED_TRACE(document);
      // The addresses passed in differ from those in the document, so the checks below can tell a
      // replaced value from one left alone.
      const UpdateVerdict verdict =
          CheckUpdateInfo(document, "2.9", {"http://h/u.zip", "198.51.100.1"});
      EXPECT_TRUE(verdict.newer);
      EXPECT_EQ(verdict.addresses.package_url, "http://192.0.2.10/u.zip");
      EXPECT_EQ(verdict.addresses.fallback_address, "192.0.2.10");
    }
  } while (std::next_permutation(lines.begin(), lines.end()));
}

// An address in the document must be taken over even when its version is not newer, and an absent
// or empty one must leave the given address in place.
TEST(CheckUpdateInfoTest, ValuesAreTakenOverWhateverTheResult) {
  struct Case {
    std::string document;
    bool newer;
    const char* update_url;
    const char* fallback;
  };
  // In the last row "Details" has no LF after it, so the line is not read and the given address
  // stays, while the version before it still counts. In the third row both address lines are
  // present but empty, which also changes nothing.
  const Case cases[] = {
      {"Version=2.9\nDetails=192.0.2.10\n", false, "settings-url",
       "192.0.2.10"},
      {"Version=1.0\nUpdateURL=u\n", false, "u", "settings-address"},
      {"UpdateURL=\nDetails=\nVersion=3\n", true, "settings-url",
       "settings-address"},
      {"", false, "settings-url", "settings-address"},
      {"Version=3.0\nDetails=192.0.2.10", true, "settings-url",
       "settings-address"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.document));
    // The installed version is the same for all rows, so "3" and "3.0" are newer, while "2.9",
    // "1.0" and no version at all are not.
    const UpdateVerdict verdict = CheckUpdateInfo(
        c.document, "2.9", {"settings-url", "settings-address"});
    EXPECT_EQ(verdict.newer, c.newer);
    EXPECT_EQ(verdict.addresses.package_url, c.update_url);
    EXPECT_EQ(verdict.addresses.fallback_address, c.fallback);
  }
}

#include "base/text.h"

#include <gtest/gtest.h>

TEST(TrimTest, RemovesCodesUpTo32AtBothEndsOnly) {
  EXPECT_EQ(Trim(""), "");
  EXPECT_EQ(Trim(" \t\r\n"), "");
  EXPECT_EQ(Trim(std::string("\0\x01 a b\x1f ", 8)), "a b");
  EXPECT_EQ(Trim("\t2.9\t"), "2.9");
  // Code 33 and bytes above 127 are not blanks.
  EXPECT_EQ(Trim("!x!"), "!x!");
  EXPECT_EQ(Trim("\xA0x\xA0"), "\xA0x\xA0");
}

TEST(WithFullStopTest, AppendsOnlyAfterCharactersSortingAfterFullStop) {
  struct Case {
    const char* text;
    const char* shown;
  } cases[] = {
      {"File access denied", "File access denied."},
      {"Done.", "Done."},
      {"Stop!", "Stop!"},      // '!' sorts before '.'
      {"Error -", "Error -"},  // '-' sorts before '.'
      {"Path /", "Path /."},   // '/' sorts after '.'
      {"code 5", "code 5."},
      {"\xE9", "\xE9."},  // bytes compare unsigned
      {"", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(WithFullStop(c.text), c.shown) << c.text;
}

TEST(LoweredTest, LowersOnlyTheLettersAToZ) {
  EXPECT_EQ(Lowered("Big.DAT/Sub"), "big.dat/sub");
  EXPECT_EQ(Lowered("@[`{ 09"), "@[`{ 09");  // just outside A-Z and a-z
  EXPECT_EQ(Lowered("\xC3\x84Z"), "\xC3\x84z");  // other bytes stay
  EXPECT_EQ(Lowered(""), "");
}

TEST(IgnoringCaseTest, OnlyTheLettersAToZCountAsTheirLowerCase) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
    bool starts;  // a begins with b
  };
  const Case cases[] = {
      {"Content-Length", "content-length", true, true},
      {"HTTPS://host", "https://", false, true},
      {"http", "https", false, false},
      {"@", "`", false, false},  // just before A and a
      {"\xC3\x84", "\xC3\xA4", false, false},  // other bytes as they are
      {"", "", true, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SameIgnoringCase(c.a, c.b), c.same) << c.a << " " << c.b;
    EXPECT_EQ(StartsWithIgnoringCase(c.a, c.b), c.starts) << c.a << " " << c.b;
  }
}

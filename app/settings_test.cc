/*
 * Feeds ParseSettings whole file contents and compares the four values it returns, one per line of
 * the file. The cases fix that CR or CR LF ends a line, a lone LF does not, and Ctrl-Z ends the
 * text. Blanks and control characters go from the ends of a value, and missing lines give empty
 * values.
 */
#include "app/settings.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Case {
  const char* name;
  // A std::string, as one case holds a NUL: built with the length 4, "a\0b\r" keeps what follows
  // it.
  std::string content;
  Settings expected;
};

}  // namespace

TEST(ParseSettingsTest, FollowsTheTextFileLineRules) {
  const std::string long_url = "http://server/" + std::string(300, 'x');
  // In "a\r\n\nb\r" the first LF belongs to the CR; the second opens the next value and is
  // trimmed, leaving "b".
  const Case cases[] = {
      {"crlf", "http://h/u.zip\r\n2.9\r\nhttp://h/v.txt\r\n192.0.2.10\r\n",
       {"http://h/u.zip", "2.9", "http://h/v.txt", "192.0.2.10"}},
      {"cr alone", "a\rb\rc\rd", {"a", "b", "c", "d"}},
      {"lone lf stays in the value", "a\nb\nc\nd\n", {"a\nb\nc\nd", "", "", ""}},
      {"lf after cr belongs to the line end only once", "a\r\n\nb\r",
       {"a", "b", "", ""}},
      {"blank line keeps its place", "a\r\n\r\nc\r\nd", {"a", "", "c", "d"}},
      {"ctrl-z ends the text", "a\r\nb\x1a\r\nc\r\nd", {"a", "b", "", ""}},
      {"fewer than four lines", "a\r\nb\r\n", {"a", "b", "", ""}},
      {"empty file", "", {"", "", "", ""}},
      {"only the first four lines", "1\r2\r3\r4\r5\r", {"1", "2", "3", "4"}},
      {"blanks and tabs trimmed", " \ta \t\r\n\t2.9  \r\n", {"a", "2.9", "", ""}},
      {"control characters trimmed", "\x01x\x1f\r", {"x", "", "", ""}},
      {"utf-8 byte-order mark stays", "\xEF\xBB\xBFhttp://h/u.zip\r\n",
       {"\xEF\xBB\xBFhttp://h/u.zip", "", "", ""}},
      {"long line read whole", long_url + "\r\n1.0", {long_url, "1.0", "", ""}},
      {"nul inside a value kept", std::string("a\0b\r", 4),
       {std::string("a\0b", 3), "", "", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Settings s = ParseSettings(c.content);
    EXPECT_EQ(s.package_url, c.expected.package_url);
    EXPECT_EQ(s.installed_version, c.expected.installed_version);
    EXPECT_EQ(s.document_url, c.expected.document_url);
    EXPECT_EQ(s.fallback_address, c.expected.fallback_address);
  }
}

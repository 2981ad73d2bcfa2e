#include "platform/win32/wide_text.h"

#include <gtest/gtest.h>

#include "platform/win32/windows_api.h"

TEST(WideTextTest, Utf8AndWideRoundTrip) {
  const std::string utf8 = "Pr\xc3\xbc" "fung \xe6\x97\xa5\xe6\x9c\xac";
  const std::wstring wide = L"Pr\u00fcfung \u65e5\u672c";
  EXPECT_EQ(Utf8ToWide(utf8), wide);
  EXPECT_EQ(WideToUtf8(wide), utf8);
  EXPECT_EQ(Utf8ToWide(""), L"");
  EXPECT_EQ(Utf8ToWide("\xff"), L"\ufffd");
}

TEST(WideTextTest, AnsiBytesAreReadInTheCodePage) {
  EXPECT_EQ(AnsiToWide("http://h/u.zip"), L"http://h/u.zip");
  // In the Western code page 0xE9 is e with an acute accent, and 0x80 the
  // euro sign; read as UTF-8 they would be U+FFFD.
  if (GetACP() == 1252) {
    EXPECT_EQ(AnsiToWide("\xE9t\xE9 \x80"), L"\u00e9t\u00e9 \u20ac");
  }
}

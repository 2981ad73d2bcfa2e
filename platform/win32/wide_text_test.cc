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

TEST(WideTextTest, AnsiKeepsWhatTheCodePageShows) {
  EXPECT_EQ(WideToAnsi(L"1,464"), "1,464");
  // The Western code page has the no-break space some locales group
  // thousands with, but no CJK characters.
  if (GetACP() == 1252) {
    EXPECT_EQ(WideToAnsi(L"\u00a0\u65e5"), "\xa0?");
  }
}

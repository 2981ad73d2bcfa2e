/*
 * Checks that system error texts come without trailing line breaks or blanks, that the last
 * error's text is the one for its code, and that an unknown code falls back to its decimal number.
 */
#include <gtest/gtest.h>

#include "platform/failure.h"
#include "platform/win32/windows_api.h"

TEST(Win32SystemErrorTest, TextsEndWithoutTheLineBreak) {
  for (DWORD code : {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED,
                     ERROR_SHARING_VIOLATION}) {
    std::string text = SystemErrorText(code);
    ASSERT_FALSE(text.empty()) << code;
    EXPECT_NE(text.back(), '\n') << code;
    EXPECT_NE(text.back(), '\r') << code;
    EXPECT_NE(text.back(), ' ') << code;
  }
}

TEST(Win32SystemErrorTest, LastErrorAndUnknownCodes) {
  SetLastError(ERROR_ACCESS_DENIED);
  EXPECT_EQ(LastSystemErrorText(), SystemErrorText(ERROR_ACCESS_DENIED));
  EXPECT_EQ(SystemErrorText(0x2000FFFF), "System error 536936447");
}

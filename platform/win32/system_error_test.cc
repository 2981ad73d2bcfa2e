#include "platform/win32/system_error.h"

#include <gtest/gtest.h>

#include "platform/win32/windows_api.h"

TEST(Win32SystemErrorTest, TextsEndWithoutTheLineBreak) {
  for (DWORD code :
       {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION}) {
    std::string text = SystemErrorText(code);
    ASSERT_FALSE(text.empty()) << code;
    EXPECT_NE(text.back(), '\n') << code;
    EXPECT_NE(text.back(), '\r') << code;
    EXPECT_NE(text.back(), ' ') << code;
  }
}

TEST(Win32SystemErrorTest, LastErrorKindsAndUnknownCodes) {
  SetLastError(ERROR_ACCESS_DENIED);
  const Failure failure = LastSystemFailure("open", "C:\\x");
  EXPECT_EQ(failure.what(), SystemErrorText(ERROR_ACCESS_DENIED));
  EXPECT_EQ(failure.kind(), ErrorKind::kAccessDenied);
  EXPECT_EQ(failure.operation(), "open");
  EXPECT_EQ(failure.path(), "C:\\x");
  EXPECT_EQ(KindOfError(ERROR_SHARING_VIOLATION), ErrorKind::kInUse);
  EXPECT_EQ(KindOfError(ERROR_DISK_FULL), ErrorKind::kNoSpace);
  EXPECT_EQ(KindOfError(WSAECONNREFUSED), ErrorKind::kUnreachable);
  EXPECT_EQ(SystemErrorText(0x2000FFFF), "System error 536936447");
  EXPECT_EQ(KindOfError(0x2000FFFF), ErrorKind::kOther);
}

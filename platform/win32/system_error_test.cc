/*
 * Checks how Windows error codes turn into texts, kinds and whole Failures. The expected system
 * texts are not spelled out, since they depend on the system's language; the tests look at their
 * endings or compare them with SystemErrorText itself. Only the fallback numbers and the program's
 * own certificate texts are compared word for word.
 */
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
  // Sets the thread's last error by hand, so that LastSystemFailure has a known code to pick up.
  SetLastError(ERROR_ACCESS_DENIED);
  const Failure failure = LastSystemFailure("open", "C:\\x");
  EXPECT_EQ(failure.what(), SystemErrorText(ERROR_ACCESS_DENIED));
  EXPECT_EQ(failure.kind(), ErrorKind::kAccessDenied);
  EXPECT_EQ(failure.operation(), "open");
  EXPECT_EQ(failure.path(), "C:\\x");
  EXPECT_EQ(KindOfError(ERROR_SHARING_VIOLATION), ErrorKind::kInUse);
  EXPECT_EQ(KindOfError(ERROR_DISK_FULL), ErrorKind::kNoSpace);
  EXPECT_EQ(KindOfError(WSAECONNREFUSED), ErrorKind::kUnreachable);
  // One code on each side of 0x80000000, to cover both the decimal and the hex form of the
  // fallback.
  EXPECT_EQ(SystemErrorText(0x2000FFFF), "System error 536936447");
  EXPECT_EQ(KindOfError(0x2000FFFF), ErrorKind::kOther);
  EXPECT_EQ(SystemErrorText(0xA000FFFF), "System error 0xA000FFFF");
}

TEST(Win32SystemErrorTest, CertificateChecksAreUntrustedWithTheirOwnTexts) {
  for (HRESULT code : {CERT_E_EXPIRED, CERT_E_UNTRUSTEDROOT, CERT_E_CHAINING,
                       CERT_E_CN_NO_MATCH, CERT_E_WRONG_USAGE, CERT_E_REVOKED,
                       TRUST_E_CERT_SIGNATURE}) {
    const unsigned long value = static_cast<unsigned long>(code);
    EXPECT_EQ(KindOfError(value), ErrorKind::kUntrusted) << value;
    // rfind with position 0 can match only at the start, so this is a test for the prefix.
    EXPECT_EQ(SystemErrorText(value).rfind("The certificate", 0), 0u) << value;
  }
  EXPECT_EQ(SystemErrorText(static_cast<unsigned long>(CERT_E_EXPIRED)),
            "The certificate has expired or is not yet valid.");
}

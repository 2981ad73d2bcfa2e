// The Windows backend's one translation of system errors into Failures.
#include "platform/win32/system_error.h"

#include <winsock2.h>

#include <cstdio>

#include "platform/win32/wide_text.h"
#include "platform/win32/windows_api.h"

namespace {

// Texts of the certificate checks' codes: the system's own are written for
// code signing ("...when verifying against the current system clock or the
// timestamp in the signed file"), and some systems have none.
const char* CertificateErrorText(unsigned long code) {
  switch (code) {
    // The CERT_E_ and TRUST_E_ constants are HRESULTs, which are signed and negative here, so each
    // is cast to match the unsigned code in the switch.
    case static_cast<unsigned long>(CERT_E_EXPIRED):
      return "The certificate has expired or is not yet valid.";
    case static_cast<unsigned long>(CERT_E_UNTRUSTEDROOT):
      return "The certificate chains to a root that is not trusted.";
    case static_cast<unsigned long>(CERT_E_CHAINING):
      return "The certificate's chain could not be built to a root.";
    case static_cast<unsigned long>(CERT_E_CN_NO_MATCH):
      return "The certificate does not name the server.";
    case static_cast<unsigned long>(CERT_E_WRONG_USAGE):
      return "The certificate is not meant for a server.";
    case static_cast<unsigned long>(CERT_E_REVOKED):
      return "The certificate has been revoked.";
    case static_cast<unsigned long>(TRUST_E_CERT_SIGNATURE):
      return "The certificate's signature is not valid.";
    default:
      // Null tells SystemErrorText to ask the system for the text instead.
      return nullptr;
  }
}

}  // namespace

// Certificate codes are answered from the table above, everything else by FormatMessageW, and a
// code the system has no text for by its number. The result is therefore never left empty for want
// of a system text.
std::string SystemErrorText(unsigned long code) {
  if (const char* text = CertificateErrorText(code)) return text;
  wchar_t* buffer = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text and stores its address through the buffer
  // argument, hence the cast of a pointer to a pointer. IGNORE_INSERTS leaves placeholders such as
  // %1 as they are, which is needed because no arguments are passed for them.
  DWORD size = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
          FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  if (size == 0 || buffer == nullptr) {
    // Plain error numbers are shown in decimal and codes with the top bit set, such as failed
    // HRESULTs, in hex: 0x2000FFFF gives "System error 536936447", 0xA000FFFF gives "System error
    // 0xA000FFFF".
    if (code < 0x80000000ul) return "System error " + std::to_string(code);
    // The longest result is "0x", eight digits and the terminator, 11 characters, as unsigned long
    // has 32 bits on Windows.
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08lX", code);
    return std::string("System error ") + hex;
  }
  // In UTF-8, as every text the user reads.
  std::string text = WideToUtf8(std::wstring_view(buffer, size));
  // The buffer belongs to this function and may go only now that the text has been converted into
  // a string of its own.
  LocalFree(buffer);
  // The texts end in a line break, which a message box would show as an
  // empty last line.
  while (!text.empty() &&
         (text.back() == '\r' || text.back() == '\n' || text.back() == ' '))
    text.pop_back();
  return text;
}

// Win32 errors, Winsock errors and HRESULTs share one switch, as their values do not overlap. A
// code without a case becomes kOther, so a new code needs a case here only if callers should tell
// it apart.
ErrorKind KindOfError(unsigned long code) {
  switch (code) {
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
    case ERROR_PRIVILEGE_NOT_HELD:
    case WSAEACCES:
      return ErrorKind::kAccessDenied;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case WSAHOST_NOT_FOUND:
    case WSANO_DATA:
      return ErrorKind::kNotFound;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_USER_MAPPED_FILE:
      return ErrorKind::kInUse;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case 1295:  // ERROR_DISK_QUOTA_EXCEEDED
      return ErrorKind::kNoSpace;
    case ERROR_TIMEOUT:
    case WAIT_TIMEOUT:
    case WSAETIMEDOUT:
      return ErrorKind::kTimedOut;
    case WSAECONNREFUSED:
    case WSAECONNRESET:
    case WSAECONNABORTED:
    case WSAEHOSTUNREACH:
    case WSAENETUNREACH:
    case WSAENETDOWN:
    case WSAENOTCONN:
    case WSAEADDRNOTAVAIL:
    case WSATRY_AGAIN:
      return ErrorKind::kUnreachable;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
    case static_cast<unsigned long>(E_OUTOFMEMORY):
      return ErrorKind::kOutOfMemory;
    // These are the same seven codes that CertificateErrorText has texts for; a code added to one
    // list belongs in the other too.
    case static_cast<unsigned long>(CERT_E_EXPIRED):
    case static_cast<unsigned long>(CERT_E_UNTRUSTEDROOT):
    case static_cast<unsigned long>(CERT_E_CHAINING):
    case static_cast<unsigned long>(CERT_E_CN_NO_MATCH):
    case static_cast<unsigned long>(CERT_E_WRONG_USAGE):
    case static_cast<unsigned long>(CERT_E_REVOKED):
    case static_cast<unsigned long>(TRUST_E_CERT_SIGNATURE):
      return ErrorKind::kUntrusted;
    case ERROR_CANCELLED:
    case ERROR_OPERATION_ABORTED:
      return ErrorKind::kCancelled;
    default:
      return ErrorKind::kOther;
  }
}

Failure SystemFailure(unsigned long code, std::string operation,
                      std::string path) {
  return Failure(KindOfError(code), SystemErrorText(code), std::move(operation),
                 std::move(path));
}

// The last error is read only here, so call this before anything else on the thread that could
// overwrite it.
Failure LastSystemFailure(std::string operation, std::string path) {
  return SystemFailure(GetLastError(), std::move(operation), std::move(path));
}

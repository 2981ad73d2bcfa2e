// The POSIX backend's one translation of system errors into Failures.
#include "platform/posix/system_error.h"

#include <cerrno>
#include <cstring>

// Groups codes by what a caller can act on. EPIPE is a connection the peer has closed, so it
// belongs with the network errors, and ETXTBSY is a program file in use. A code without a case
// becomes kOther, though SystemFailure still keeps its text.
ErrorKind KindOfErrno(int code) {
  switch (code) {
    case EACCES:
    case EPERM:
    case EROFS:
      return ErrorKind::kAccessDenied;
    case ENOENT:
    case ENOTDIR:
      return ErrorKind::kNotFound;
    case EBUSY:
    case ETXTBSY:
      return ErrorKind::kInUse;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return ErrorKind::kNoSpace;
    case ETIMEDOUT:
      return ErrorKind::kTimedOut;
    case ECONNREFUSED:
    case ECONNRESET:
    case ECONNABORTED:
    case EHOSTUNREACH:
    case ENETUNREACH:
    case ENETDOWN:
    case EPIPE:
    case EADDRNOTAVAIL:
      return ErrorKind::kUnreachable;
    case ENOMEM:
      return ErrorKind::kOutOfMemory;
    case ECANCELED:
      return ErrorKind::kCancelled;
    default:
      return ErrorKind::kOther;
  }
}

Failure SystemFailure(int code, std::string operation, std::string path) {
  return Failure(KindOfErrno(code), std::strerror(code), std::move(operation),
                 std::move(path));
}

Failure LastSystemFailure(std::string operation, std::string path) {
  // Call it straight after the call that failed: anything in between, even a close, may replace
  // errno. A code obtained another way, such as from SO_ERROR, goes to SystemFailure directly.
  return SystemFailure(errno, std::move(operation), std::move(path));
}

// The user's and the log's words for each kind of failure.
#include "base/failure.h"

// Both functions map a kind to a string literal, so the returned views stay valid for the whole
// run. Neither switch has a default, which lets a compiler that warns about unhandled enumerators
// point out a new kind missing from either one. `kOther`, and a value outside the enumeration,
// reach the return after the switch.
std::string_view KindText(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::kAccessDenied:
      return "access denied";
    case ErrorKind::kNotFound:
      return "not found";
    case ErrorKind::kInUse:
      return "in use by another program";
    case ErrorKind::kNoSpace:
      return "not enough disk space";
    case ErrorKind::kTimedOut:
      return "timed out";
    case ErrorKind::kUnreachable:
      return "the server cannot be reached";
    case ErrorKind::kDamaged:
      return "damaged";
    case ErrorKind::kUntrusted:
      return "the server's certificate is not trusted";
    case ErrorKind::kCancelled:
      return "cancelled";
    case ErrorKind::kOutOfMemory:
      return "out of memory";
    case ErrorKind::kOther:
      break;
  }
  return "failed";
}

// The names contain no blanks, so each stays one word in a log line; changing one also changes
// what logs and tests compare.
std::string_view KindName(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::kAccessDenied:
      return "access-denied";
    case ErrorKind::kNotFound:
      return "not-found";
    case ErrorKind::kInUse:
      return "in-use";
    case ErrorKind::kNoSpace:
      return "no-space";
    case ErrorKind::kTimedOut:
      return "timed-out";
    case ErrorKind::kUnreachable:
      return "unreachable";
    case ErrorKind::kDamaged:
      return "damaged";
    case ErrorKind::kUntrusted:
      return "untrusted";
    case ErrorKind::kCancelled:
      return "cancelled";
    case ErrorKind::kOutOfMemory:
      return "out-of-memory";
    case ErrorKind::kOther:
      break;
  }
  return "other";
}

// The POSIX backend's one translation of system errors into Failures.
#pragma once

#include <string>

#include "base/failure.h"

/// The portable kind of the error number `code` (errno).
ErrorKind KindOfErrno(int code);

/// The failure for error number `code` met in `operation` on `path`: its
/// kind, and the C library's text as the description.
Failure SystemFailure(int code, std::string operation, std::string path = "");

/// The same for the calling thread's errno.
Failure LastSystemFailure(std::string operation, std::string path = "");

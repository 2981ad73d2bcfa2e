// The Windows backend's one translation of system errors into Failures.
#pragma once

#include <string>

#include "base/failure.h"

/// The system's text for `code` (GetLastError, WSAGetLastError or an
/// HRESULT) in UTF-8, without the line break it ends in; "System error N"
/// where the system has none.
std::string SystemErrorText(unsigned long code);

/// The portable kind of `code`.
ErrorKind KindOfError(unsigned long code);

/// The failure for `code` met in `operation` on `path`: its kind, and the
/// system's text as the description.
Failure SystemFailure(unsigned long code, std::string operation,
                      std::string path = "");

/// The same for the calling thread's GetLastError().
Failure LastSystemFailure(std::string operation, std::string path = "");

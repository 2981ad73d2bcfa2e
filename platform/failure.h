// The one error type of the run: a failure that no step handles itself.
#pragma once

#include <stdexcept>
#include <string>

/// Thrown with a description meant for the user; it unwinds to the end of the
/// run, where the failure box shows it.
class Failure : public std::runtime_error {
 public:
  explicit Failure(const std::string& description)
      : std::runtime_error(description) {}
};

/// The system's own text for the last error of the calling thread
/// (errno or GetLastError), e.g. "Permission denied".
std::string LastSystemErrorText();

/// The system's text for the given error code of this platform.
std::string SystemErrorText(unsigned long code);

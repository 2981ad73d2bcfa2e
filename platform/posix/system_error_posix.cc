// The system's texts for error codes, from the C library.
#include <cerrno>
#include <cstring>

#include "platform/failure.h"

std::string SystemErrorText(unsigned long code) {
  return std::strerror(static_cast<int>(code));
}

std::string LastSystemErrorText() { return SystemErrorText(errno); }

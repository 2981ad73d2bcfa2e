// In-memory stand-ins for the system services.
#include "platform/testing/fake_platform.h"

#include "platform/failure.h"

std::string FakeFiles::ReadFile(const std::string& path) {
  if (auto error = unreadable.find(path); error != unreadable.end())
    throw Failure(error->second);
  auto file = files.find(path);
  if (file == files.end()) throw Failure("No such file or directory");
  return file->second;
}

// File services over POSIX calls.
#include "platform/posix/files_posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/system_error.h"
#include "platform/posix/unique_fd.h"

std::string PosixFiles::ExecutableFolder() {
  std::string path(4096, '\0');
  for (;;) {
    ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
    if (n < 0) throw LastSystemFailure("locate", "/proc/self/exe");
    if (static_cast<size_t>(n) < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(path.size() * 2);
  }
  return path.substr(0, path.rfind('/') + 1);
}

bool PosixFiles::FileExists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

std::string PosixFiles::ReadFile(const std::string& path) {
  UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) throw LastSystemFailure("open", path);
  std::string content;
  char buffer[65536];
  for (;;) {
    ssize_t n = read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw LastSystemFailure("read", path);
    if (n == 0) break;
    content.append(buffer, n);
  }
  return content;
}

namespace {

class PosixOutputFile : public OutputFile {
 public:
  PosixOutputFile(UniqueFd fd, std::string path)
      : fd_(std::move(fd)), path_(std::move(path)) {}

  void Write(const char* data, std::size_t size) override {
    while (size > 0) {
      ssize_t n = write(fd_.get(), data, size);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw LastSystemFailure("write", path_);
      data += n;
      size -= static_cast<std::size_t>(n);
    }
  }

  void Close() override {
    if (fd_ && close(fd_.release()) != 0)
      throw LastSystemFailure("close", path_);
  }

 private:
  UniqueFd fd_;
  std::string path_;
};

class PosixInputFile : public InputFile {
 public:
  PosixInputFile(UniqueFd fd, std::string path)
      : fd_(std::move(fd)), path_(std::move(path)) {}

  std::size_t Read(char* buffer, std::size_t size) override {
    for (;;) {
      ssize_t n = read(fd_.get(), buffer, size);
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno != EINTR) throw LastSystemFailure("read", path_);
    }
  }

 private:
  UniqueFd fd_;
  std::string path_;
};

}  // namespace

std::unique_ptr<InputFile> PosixFiles::OpenInputFile(const std::string& path) {
  UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) throw LastSystemFailure("open", path);
  return std::make_unique<PosixInputFile>(std::move(fd), path);
}

std::unique_ptr<OutputFile> PosixFiles::CreateOutputFile(
    const std::string& path) {
  UniqueFd fd(open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!fd) throw LastSystemFailure("create", path);
  return std::make_unique<PosixOutputFile>(std::move(fd), path);
}

bool PosixFiles::RemoveFile(const std::string& path) {
  return unlink(path.c_str()) == 0;
}

bool PosixFiles::SetCurrentDirectory(const std::string& path) {
  return chdir(path.c_str()) == 0;
}

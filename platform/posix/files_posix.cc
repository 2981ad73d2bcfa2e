// File services over POSIX calls.
#include "platform/posix/files_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "platform/each_together.h"
#include "platform/posix/system_error.h"
#include "platform/posix/unique_fd.h"

namespace {

// A flush of a disk's cache costs about as much for a few bytes as for
// megabytes: a file is flushed on the way only once it has this much new
// since its last, which leaves small files to the update's own flush.
constexpr std::uint64_t kFlushOnTheWayAfter = 8 * 1024 * 1024;
// Starting a file's write-back is a request to the disk's queue of its
// own, which for a few kilobytes costs more than the update's flush saves
// by it (2,000 small files: 0.07 s more on the writing thread, 0.02 s less
// in the flush): it is started once a file has this much new.
constexpr std::uint64_t kWriteBackAfter = 1024 * 1024;

class PosixOutputFile : public OutputFile {
 public:
  PosixOutputFile(UniqueFd fd, std::string path, BackgroundFlusher& flusher)
      : fd_(std::move(fd)), path_(std::move(path)), flusher_(flusher) {}

  void Write(const char* data, std::size_t size) override {
    while (size > 0) {
      ssize_t n = write(fd_.get(), data, size);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw LastSystemFailure("write", path_);
      data += n;
      size -= static_cast<std::size_t>(n);
      unqueued_ += static_cast<std::uint64_t>(n);
      unstarted_ += static_cast<std::uint64_t>(n);
    }
  }

  void Sync() override {
    if (fd_ && fsync(fd_.get()) != 0) throw LastSystemFailure("sync", path_);
  }

  /// The write-back starts here; the disk's cache is flushed on the
  /// flusher's thread.
  void StartFlush() override {
    if (!fd_) return;
#ifdef __linux__
    if (unstarted_ >= kWriteBackAfter) {
      sync_file_range(fd_.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
      unstarted_ = 0;
    }
#endif
    if (unqueued_ >= kFlushOnTheWayAfter) {
      flusher_.Add(fd_.get(), path_);
      unqueued_ = 0;
    }
  }

  void Close() override {
    if (fd_ && close(fd_.release()) != 0)
      throw LastSystemFailure("close", path_);
  }

 private:
  UniqueFd fd_;
  std::string path_;
  BackgroundFlusher& flusher_;
  std::uint64_t unqueued_ = 0;  // written since the last flush was queued
  std::uint64_t unstarted_ = 0;  // since the write-back was last started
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

  std::size_t ReadAt(std::uint64_t offset, char* buffer,
                     std::size_t size) override {
    for (;;) {
      ssize_t n = pread(fd_.get(), buffer, size, static_cast<off_t>(offset));
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno != EINTR) throw LastSystemFailure("read", path_);
    }
  }

  std::uint64_t Size() override {
    struct stat info;
    if (fstat(fd_.get(), &info) != 0) throw LastSystemFailure("read", path_);
    return static_cast<std::uint64_t>(info.st_size);
  }

 private:
  UniqueFd fd_;
  std::string path_;
};

UniqueFd OpenForReading(const std::string& path) {
  // Not blocked by a pipe that has no writer; refused below.
  UniqueFd fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd) throw LastSystemFailure("open", path);
  struct stat info;
  if (fstat(fd.get(), &info) != 0) throw LastSystemFailure("open", path);
  if (!S_ISREG(info.st_mode))
    throw Failure(
        S_ISDIR(info.st_mode) ? KindOfErrno(EISDIR) : ErrorKind::kOther,
        S_ISDIR(info.st_mode) ? SystemFailure(EISDIR, "").what()
                              : "Not a regular file",
        "open", path);
  int flags = fcntl(fd.get(), F_GETFL);
  if (flags >= 0) fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

// lstat that tells "nothing has that name" (false) from a failure to look
// (thrown).
bool LookAt(const std::string& path, struct stat& info) {
  if (lstat(path.c_str(), &info) == 0) return true;
  if (errno == ENOENT || errno == ENOTDIR) return false;
  throw LastSystemFailure("look at", path);
}

}  // namespace

std::string PosixFiles::ExecutableFolder() {
  const std::string path = ExecutablePath();
  return path.substr(0, path.rfind('/') + 1);
}

std::string PosixFiles::ExecutablePath() {
  // Asked once: an update may move the running program's file aside.
  if (!executable_path_.empty()) return executable_path_;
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
  executable_path_ = path;
  return executable_path_;
}

std::string PosixFiles::TemporaryFolder() {
  const char* variable = getenv("TMPDIR");
  std::string folder =
      variable != nullptr && variable[0] == '/' ? variable : "/tmp";
  if (folder.back() != '/') folder += '/';
  return folder;
}

bool PosixFiles::FileExists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

std::string PosixFiles::ReadUpTo(const std::string& path, std::size_t most) {
  UniqueFd fd = OpenForReading(path);
  std::string content;
  char buffer[65536];
  while (content.size() < most) {
    const std::size_t wanted = std::min(sizeof buffer, most - content.size());
    ssize_t n = read(fd.get(), buffer, wanted);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw LastSystemFailure("read", path);
    if (n == 0) break;
    content.append(buffer, static_cast<std::size_t>(n));
  }
  return content;
}

std::unique_ptr<InputFile> PosixFiles::OpenInputFile(const std::string& path) {
  return std::make_unique<PosixInputFile>(OpenForReading(path), path);
}

std::unique_ptr<OutputFile> PosixFiles::CreateOutputFile(
    const std::string& path) {
  // Not O_TRUNC: ext4 takes a file cut to nothing for one being replaced
  // in place and starts writing all of it back when it is closed
  // (auto_da_alloc), which for the package is a second disk write of its
  // whole size in the middle of the update. A file that is empty already,
  // as the document fetch leaves the package's, is left uncut.
  constexpr int kFlags = O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC;
  UniqueFd fd(open(path.c_str(), kFlags, 0644));
  if (!fd && errno == ELOOP) {
    // A link in the file's place is replaced, never written through.
    if (unlink(path.c_str()) != 0) throw LastSystemFailure("create", path);
    fd = UniqueFd(open(path.c_str(), kFlags | O_EXCL, 0644));
  }
  if (!fd) throw LastSystemFailure("create", path);
  struct stat info;
  if (fstat(fd.get(), &info) != 0) throw LastSystemFailure("create", path);
  if (info.st_size != 0 && ftruncate(fd.get(), 0) != 0)
    throw LastSystemFailure("create", path);
  return std::make_unique<PosixOutputFile>(std::move(fd), path, flusher_);
}

std::unique_ptr<OutputFile> PosixFiles::CreateNewFile(const std::string& path,
                                                      unsigned mode) {
  UniqueFd fd(open(path.c_str(),
                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                   static_cast<mode_t>(mode)));
  if (!fd) throw LastSystemFailure("create", path);
  return std::make_unique<PosixOutputFile>(std::move(fd), path, flusher_);
}

std::unique_ptr<OutputFile> PosixFiles::OpenAppendFile(
    const std::string& path) {
  UniqueFd fd(
      open(path.c_str(),
           O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
           0644));
  if (!fd) throw LastSystemFailure("append to", path);
  struct stat info;
  if (fstat(fd.get(), &info) != 0) throw LastSystemFailure("append to", path);
  if (!S_ISREG(info.st_mode))
    throw Failure(ErrorKind::kOther, "Not a regular file", "append to", path);
  int flags = fcntl(fd.get(), F_GETFL);
  if (flags >= 0) fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  return std::make_unique<PosixOutputFile>(std::move(fd), path, flusher_);
}

PathType PosixFiles::TypeOf(const std::string& path) {
  struct stat info;
  if (!LookAt(path, info)) return PathType::kNone;
  if (S_ISREG(info.st_mode)) return PathType::kFile;
  if (S_ISDIR(info.st_mode)) return PathType::kFolder;
  if (S_ISLNK(info.st_mode)) return PathType::kLink;
  return PathType::kOther;
}

std::optional<FileIdentity> PosixFiles::IdentityOf(const std::string& path) {
  struct stat info;
  if (!LookAt(path, info)) return std::nullopt;
  FileIdentity identity;
  identity.volume = static_cast<std::uint64_t>(info.st_dev);
  identity.index = static_cast<std::uint64_t>(info.st_ino);
  if (!S_ISDIR(info.st_mode)) {
    identity.size = static_cast<std::uint64_t>(info.st_size);
    identity.modified = static_cast<std::int64_t>(info.st_mtim.tv_sec) *
                            1000000000 +
                        info.st_mtim.tv_nsec;
  }
  return identity;
}

void PosixFiles::CreateFolder(const std::string& path, unsigned mode) {
  if (mkdir(path.c_str(), static_cast<mode_t>(mode)) != 0)
    throw LastSystemFailure("create", path);
}

void PosixFiles::Rename(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(),
                RENAME_NOREPLACE) == 0)
    return;
  if (errno != EINVAL && errno != ENOSYS)
    throw LastSystemFailure("rename", from);
  // A file system without RENAME_NOREPLACE.
  struct stat info;
  if (lstat(to.c_str(), &info) == 0) throw SystemFailure(EEXIST, "rename", to);
  if (rename(from.c_str(), to.c_str()) != 0)
    throw LastSystemFailure("rename", from);
}

bool PosixFiles::Link(const std::string& existing, const std::string& link) {
  if (linkat(AT_FDCWD, existing.c_str(), AT_FDCWD, link.c_str(), 0) == 0)
    return true;
  // No hard links on this file system, or none for this user here
  // (protected_hardlinks).
  if (errno == EPERM || errno == ENOTSUP || errno == EOPNOTSUPP ||
      errno == EMLINK)
    return false;
  throw LastSystemFailure("link", existing);
}

void PosixFiles::Replace(const std::string& from, const std::string& to) {
  if (rename(from.c_str(), to.c_str()) != 0)
    throw LastSystemFailure("replace", to);
}

namespace {

class PosixFileLock : public FileLock {
 public:
  PosixFileLock(UniqueFd fd, std::string path)
      : fd_(std::move(fd)), path_(std::move(path)) {}
  // Removed while still held: whoever opens the name afterwards makes a new
  // file, and whoever waited on this one sees that it is no longer there.
  ~PosixFileLock() override { unlink(path_.c_str()); }

 private:
  UniqueFd fd_;
  std::string path_;
};

}  // namespace

std::unique_ptr<FileLock> PosixFiles::LockFile(const std::string& path,
                                               int wait_ms) {
  constexpr int kStepMs = 20;
  for (int waited = 0;; waited += kStepMs) {
    UniqueFd fd(open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC,
                     0600));
    if (!fd) throw LastSystemFailure("lock", path);
    if (flock(fd.get(), LOCK_EX | LOCK_NB) == 0) {
      // The holder before may have removed the name between this open and
      // this lock: only the file that still has it counts.
      struct stat held, named;
      if (fstat(fd.get(), &held) != 0) throw LastSystemFailure("lock", path);
      if (lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
          held.st_ino == named.st_ino)
        return std::make_unique<PosixFileLock>(std::move(fd), path);
      continue;
    }
    if (errno != EWOULDBLOCK) throw LastSystemFailure("lock", path);
    if (waited >= wait_ms) return nullptr;
    usleep(kStepMs * 1000);
  }
}

void PosixFiles::RemoveFile(const std::string& path) {
  if (unlink(path.c_str()) != 0) throw LastSystemFailure("remove", path);
}

void PosixFiles::RemoveFolder(const std::string& path) {
  if (rmdir(path.c_str()) != 0) throw LastSystemFailure("remove", path);
}

std::vector<std::string> PosixFiles::ListFolder(const std::string& path) {
  std::unique_ptr<DIR, int (*)(DIR*)> folder(opendir(path.c_str()), closedir);
  if (!folder) throw LastSystemFailure("list", path);
  std::vector<std::string> names;
  errno = 0;
  while (dirent* item = readdir(folder.get())) {
    const std::string name = item->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  if (errno != 0) throw LastSystemFailure("list", path);
  return names;
}

std::optional<unsigned> PosixFiles::Permissions(const std::string& path) {
  struct stat info;
  if (lstat(path.c_str(), &info) != 0) return std::nullopt;
  return static_cast<unsigned>(info.st_mode & 07777);
}

void PosixFiles::SetPermissions(const std::string& path, unsigned mode) {
  if (fchmodat(AT_FDCWD, path.c_str(), static_cast<mode_t>(mode), 0) != 0)
    throw LastSystemFailure("set the permissions of", path);
}

void PosixFiles::SetModifiedTime(const std::string& path,
                                 std::int64_t seconds) {
  const timespec times[2] = {{static_cast<time_t>(seconds), 0},
                             {static_cast<time_t>(seconds), 0}};
  if (utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
    throw LastSystemFailure("set the time of", path);
}

std::uint64_t PosixFiles::FreeSpace(const std::string& folder) {
  struct statvfs info;
  if (statvfs(folder.c_str(), &info) != 0)
    throw LastSystemFailure("measure the free space of", folder);
  return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
}

namespace {

void FlushOpen(int fd, const std::string& path) {
  // fsync, not fdatasync: a program's mode and time count as well.
  while (fsync(fd) != 0)
    if (errno != EINTR) throw LastSystemFailure("flush", path);
}

void FlushPath(const std::string& path) {
  constexpr int kFlags = O_NOFOLLOW | O_CLOEXEC;
  UniqueFd fd(open(path.c_str(), O_RDONLY | kFlags));
  if (!fd && errno == EACCES)
    fd = UniqueFd(open(path.c_str(), O_WRONLY | kFlags));
  if (fd) return FlushOpen(fd.get(), path);
  // A file its owner may neither read nor write (a package's entry of
  // mode 0100, say): readable for as long as the flush takes, and its
  // mode as it was flushed too.
  struct stat info;
  if (errno != EACCES || lstat(path.c_str(), &info) != 0 ||
      !S_ISREG(info.st_mode) || info.st_uid != geteuid() ||
      chmod(path.c_str(), (info.st_mode & 07777) | S_IRUSR) != 0)
    throw LastSystemFailure("flush", path);
  fd = UniqueFd(open(path.c_str(), O_RDONLY | kFlags));
  int error = fd ? 0 : errno;
  if (fd && fchmod(fd.get(), info.st_mode & 07777) != 0) error = errno;
  if (error == 0) return FlushOpen(fd.get(), path);
  chmod(path.c_str(), info.st_mode & 07777);
  errno = error;
  throw LastSystemFailure("flush", path);
}

}  // namespace

void PosixFiles::Flush(const std::vector<std::string>& paths) {
  // Enough to keep a disk's queue full; most of the time each waits. On a
  // file system that flushes the disk's cache for each file, more flushes
  // under way share each cache flush: 2,000 small files took 0.05 s 32 at
  // a time and 0.035 s 64 at a time, on 2 processors or 15; 128 gained
  // little more.
  constexpr std::size_t kAtOnce = 64;
  EachTogether(paths.size(), kAtOnce,
               [&](std::size_t i) { FlushPath(paths[i]); });
  // What a flush on the way met may be told to no other: it counts as this
  // one's failure.
  flusher_.Finish();
}

bool PosixFiles::SetCurrentDirectory(const std::string& path) {
  return chdir(path.c_str()) == 0;
}

std::string PosixFiles::OwnPath(const std::string& path) {
  struct stat info;
  const uid_t user = geteuid();
  if (lstat(path.c_str(), &info) != 0
          ? errno == ENOENT
          : S_ISREG(info.st_mode) && info.st_uid == user)
    return path;
  return PathWithUserId(path, std::to_string(user));
}

// File services over POSIX calls.
#pragma once

#include "platform/files.h"
#include "platform/posix/background_flusher.h"

class PosixFiles : public Files {
 public:
  std::string ExecutableFolder() override;
  /// From /proc/self/exe, read at the first call: the program's file may be
  /// renamed while it runs.
  std::string ExecutablePath() override;
  /// $TMPDIR where it names an absolute path, else /tmp.
  std::string TemporaryFolder() override;
  bool FileExists(const std::string& path) override;
  /// Opened without waiting for a writer (a pipe), then refused unless it
  /// is a regular file.
  std::string ReadUpTo(const std::string& path, std::size_t most) override;
  std::unique_ptr<InputFile> OpenInputFile(const std::string& path) override;
  /// A POSIX program carries no resources: always empty.
  std::string ExecutableResource(const std::string&) override { return ""; }
  /// A symbolic link of that name is removed first (O_NOFOLLOW).
  std::unique_ptr<OutputFile> CreateOutputFile(
      const std::string& path) override;
  std::unique_ptr<OutputFile> CreateNewFile(const std::string& path,
                                            unsigned mode) override;
  /// O_APPEND; a pipe without a reader does not block the opening.
  std::unique_ptr<OutputFile> OpenAppendFile(const std::string& path) override;
  PathType TypeOf(const std::string& path) override;
  /// lstat: device, inode, and for a file its size and modification time
  /// in nanoseconds.
  std::optional<FileIdentity> IdentityOf(const std::string& path) override;
  void CreateFolder(const std::string& path, unsigned mode) override;
  /// renameat2 with RENAME_NOREPLACE where the file system has it.
  void Rename(const std::string& from, const std::string& to) override;
  /// linkat, not following a link; false where the file system or the
  /// system's rules (protected_hardlinks) refuse a hard link.
  bool Link(const std::string& existing, const std::string& link) override;
  /// rename, which replaces in one step, a running program's file too.
  void Replace(const std::string& from, const std::string& to) override;
  bool ReplacesRunningPrograms() override { return true; }
  /// flock on a file opened without following a link; the file is removed
  /// while still locked when the lock is let go.
  std::unique_ptr<FileLock> LockFile(const std::string& path,
                                     int wait_ms) override;
  void RemoveFile(const std::string& path) override;
  void RemoveFolder(const std::string& path) override;
  std::vector<std::string> ListFolder(const std::string& path) override;
  std::optional<unsigned> Permissions(const std::string& path) override;
  void SetPermissions(const std::string& path, unsigned mode) override;
  void SetModifiedTime(const std::string& path, std::int64_t seconds) override;
  /// statvfs: the blocks available to an unprivileged user.
  std::uint64_t FreeSpace(const std::string& folder) override;
  /// fsync on each path, many at once: a disk's cache flush then serves
  /// the fsyncs that wait together, where one after the other each waits
  /// for its own. Then waits for the flushes that OutputFile::StartFlush
  /// queued, and throws what they met.
  void Flush(const std::vector<std::string>& paths) override;
  bool WindowsNames() override { return false; }
  bool SetCurrentDirectory(const std::string& path) override;
  /// lstat: the owner of the name itself; the id is the effective uid.
  std::string OwnPath(const std::string& path) override;

 private:
  std::string executable_path_;
  BackgroundFlusher flusher_;
};

// File services the run needs: its own folder, reading, writing, and the
// folder operations that stage, swap and roll back an update.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

/// A file of bytes opened for writing. Closed on destruction.
class OutputFile {
 public:
  virtual ~OutputFile() = default;
  /// Throws Failure when the bytes cannot be written (disk full, ...).
  virtual void Write(const char* data, std::size_t size) = 0;
  /// Waits until what was written is on the disk; throws Failure.
  virtual void Sync() = 0;
  /// Starts writing what was written so far to the disk, through the
  /// disk's own cache for a file with megabytes new, without waiting for
  /// it, where the system lets a program do that (POSIX), so that a later
  /// Sync or Flush finds little left to do; a file with only kilobytes new
  /// is left to that Sync or Flush. Never throws: a failure on the way is
  /// thrown by the next Files::Flush.
  virtual void StartFlush() = 0;
  /// Throws Failure when what was written cannot be completed.
  virtual void Close() = 0;
};

/// A file of bytes opened for reading. Closed on destruction.
class InputFile {
 public:
  virtual ~InputFile() = default;
  /// Reads up to `size` bytes from where the last read ended; returns their
  /// count, 0 at the end. Throws Failure when the file cannot be read.
  virtual std::size_t Read(char* buffer, std::size_t size) = 0;
  /// Reads up to `size` bytes at `offset`; returns their count, 0 at the
  /// end. Where Read goes on afterwards is unspecified. Throws Failure.
  virtual std::size_t ReadAt(std::uint64_t offset, char* buffer,
                             std::size_t size) = 0;
  /// The file's size in bytes; throws Failure.
  virtual std::uint64_t Size() = 0;
};

/// Who a file or folder is, as far as the system can tell: the same file
/// keeps it across renames and under a second name; a file written anew (a
/// reinstall, a user's edit) does not.
struct FileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t index = 0;    // the inode or file ID on its volume
  std::uint64_t size = 0;     // of a file; 0 for a folder
  std::int64_t modified = 0;  // of a file, in the system's finest unit; 0
                              // for a folder
  bool operator==(const FileIdentity&) const = default;
};

/// An exclusive lock on a file, held until this is destroyed (or the
/// process ends), which also removes the file.
class FileLock {
 public:
  virtual ~FileLock() = default;
};

/// What a path names, without following a symbolic link or other reparse
/// point at its end.
enum class PathType {
  kNone,
  kFile,
  kFolder,
  kLink,   // a symbolic link or another reparse point
  kOther,  // a device, pipe, socket, ...
};

/// Paths are UTF-8 on every system; the files' contents are bytes.
class Files {
 public:
  virtual ~Files() = default;

  /// Folder of the running executable, ending in the path separator.
  virtual std::string ExecutableFolder() = 0;

  /// Path of the running executable, as ExecutableFolder finds it; throws
  /// Failure where the system cannot tell.
  virtual std::string ExecutablePath() = 0;

  /// The user's folder for temporary files, ending in the path separator;
  /// throws Failure where the system names none.
  virtual std::string TemporaryFolder() = 0;

  /// True when `path` names an existing file that is not a directory.
  virtual bool FileExists(const std::string& path) = 0;

  /// The content of the file, at most its first `most` bytes; throws
  /// Failure with the system's text when it cannot be opened or read, and
  /// when it is not a regular file (a pipe, a device, a folder).
  std::string ReadFile(const std::string& path, std::size_t most = kReadLimit) {
    return ReadUpTo(path, most);
  }
  static constexpr std::size_t kReadLimit = 16 * 1024 * 1024;

  /// Opens the file for reading; throws Failure with the system's text.
  virtual std::unique_ptr<InputFile> OpenInputFile(const std::string& path) = 0;

  /// The text of the program's own data resource `name`, which a vendor
  /// may stamp into a built program; empty where there is none.
  virtual std::string ExecutableResource(const std::string& name) = 0;

  /// Creates the file, or cuts it to zero length, for writing, shared with
  /// other readers and writers; a link or other reparse point of that name
  /// is replaced, never written through. Throws Failure with the system's
  /// text.
  virtual std::unique_ptr<OutputFile> CreateOutputFile(
      const std::string& path) = 0;

  /// Creates a new file that must not exist yet, with the permission bits
  /// `mode` as far as the process's file creation mask allows (where the
  /// system has them). Throws Failure.
  virtual std::unique_ptr<OutputFile> CreateNewFile(const std::string& path,
                                                    unsigned mode) = 0;

  /// Opens the file for writing at its end, creating it when missing, shared
  /// with other readers and writers: each Write lands at the end, also
  /// after what another program appended meanwhile. A link, a reparse point
  /// or anything else that is no regular file of that name is refused,
  /// never written through. Throws Failure with the system's text.
  virtual std::unique_ptr<OutputFile> OpenAppendFile(
      const std::string& path) = 0;

  /// What `path` names. Throws Failure when the system cannot tell (an I/O
  /// error, no right to look, a name too long): only a path that certainly
  /// names nothing is kNone.
  virtual PathType TypeOf(const std::string& path) = 0;

  /// Who the file or folder at `path` is, not following a link at its end;
  /// nullopt where nothing has that name. Throws Failure when the system
  /// cannot tell.
  virtual std::optional<FileIdentity> IdentityOf(const std::string& path) = 0;

  /// Creates the folder, whose parent must exist, with `mode` as for
  /// CreateNewFile. Throws Failure, also when something of that name exists.
  virtual void CreateFolder(const std::string& path, unsigned mode) = 0;

  /// Gives the file, link or folder (with everything in it) `from` the name
  /// `to` on the same volume; `to` must not exist. Throws Failure. Where other programs hold files
  /// briefly (scanners on Windows), a file in use is tried again for a
  /// while before that counts.
  virtual void Rename(const std::string& from, const std::string& to) = 0;

  /// Gives the file `existing` the second name `link` (which must not exist)
  /// on the same volume, so that both name one file. False where the file
  /// system has no such names (FAT) or does not allow one here; throws
  /// Failure otherwise.
  virtual bool Link(const std::string& existing, const std::string& link) = 0;

  /// Gives the file `from` the name `to` on the same volume, replacing the
  /// file or link of that name in one step: at every moment `to` names one
  /// of the two. Throws Failure, retrying a file in use as Rename does, also
  /// where `to` cannot be replaced (a running program, see below).
  virtual void Replace(const std::string& from, const std::string& to) = 0;

  /// Whether Replace can replace the file of a running program (POSIX), or
  /// such a file can only be renamed (Windows).
  virtual bool ReplacesRunningPrograms() = 0;

  /// Takes an exclusive lock on the file `path`, created for it in a folder
  /// that exists, which no other process gets until this one lets it go;
  /// waits up to `wait_ms` while another process holds it. Null when one
  /// still does; throws Failure when it cannot be taken at all (no right, a
  /// read-only volume).
  virtual std::unique_ptr<FileLock> LockFile(const std::string& path,
                                             int wait_ms) = 0;

  /// Removes the file or link; throws Failure, retrying a file in use as
  /// Rename does.
  virtual void RemoveFile(const std::string& path) = 0;

  /// Removes the empty folder; throws Failure.
  virtual void RemoveFolder(const std::string& path) = 0;

  /// The names in the folder, without "." and ".."; throws Failure.
  virtual std::vector<std::string> ListFolder(const std::string& path) = 0;

  /// The file's permission bits where the system has them (POSIX), else
  /// nullopt.
  virtual std::optional<unsigned> Permissions(const std::string& path) = 0;

  /// Sets the permission bits where the system has them; throws Failure.
  virtual void SetPermissions(const std::string& path, unsigned mode) = 0;

  /// Sets the file's modification time (seconds since 1970, UTC); throws
  /// Failure.
  virtual void SetModifiedTime(const std::string& path,
                               std::int64_t seconds) = 0;

  /// Bytes that this user may still write to the volume of `folder`;
  /// throws Failure.
  virtual std::uint64_t FreeSpace(const std::string& folder) = 0;

  /// Waits until each of `paths` is on the disk as it is now: a file's
  /// bytes, size, permissions and time, a folder's names (where the system
  /// lets a program flush a folder). They are flushed together, so that the
  /// disk can write them in one go. Throws Failure for the first that
  /// cannot be flushed, after the others were tried.
  virtual void Flush(const std::vector<std::string>& paths) = 0;

  /// True where the file system follows Windows's rules for names: reserved
  /// device names, no trailing dot or blank, ":" for streams and drives,
  /// letters compared without case.
  virtual bool WindowsNames() = 0;

  /// Makes `path` the process's current directory; false when it cannot.
  virtual bool SetCurrentDirectory(const std::string& path) = 0;

  /// For a file in a folder that other users share: `path` itself when
  /// nothing is there or it names a regular file that this user owns;
  /// otherwise (another user's file, a link, a folder, ...) `path` with
  /// this user's id before its extension, e.g. "update-1000.log". Throws
  /// Failure where the system cannot tell who the user is.
  virtual std::string OwnPath(const std::string& path) = 0;

 protected:
  /// ReadFile's work.
  virtual std::string ReadUpTo(const std::string& path, std::size_t most) = 0;
};

/// `path` with "-" and `id` before the extension of its file name (or at
/// its end where the name has none): the name OwnPath gives a user.
inline std::string PathWithUserId(const std::string& path,
                                  const std::string& id) {
  const std::size_t name = path.find_last_of("/\\") + 1;
  std::size_t dot = path.rfind('.');
  if (dot == std::string::npos || dot <= name) dot = path.size();
  return path.substr(0, dot) + "-" + id + path.substr(dot);
}

// File services over the wide-character Windows API.
#pragma once

#include "platform/files.h"

/// Paths are UTF-8 here, so that an install folder whose name lies outside
/// the ANSI code page works; the files' contents stay bytes. A sharing
/// violation, a lock or a denied access while renaming or removing is
/// tried again for about two seconds with a growing wait: scanners and a
/// program that has just ended hold files briefly.
class Win32Files : public Files {
 public:
  /// Ends in "\".
  std::string ExecutableFolder() override;
  /// From GetModuleFileNameW, in UTF-8; asked at the first call, since the
  /// program's file may be renamed while it runs.
  std::string ExecutablePath() override;
  /// GetTempPathW: %TMP%, %TEMP% or the profile's folder; ends in "\".
  std::string TemporaryFolder() override;
  bool FileExists(const std::string& path) override;
  /// Opened shared with readers and writers: only a program that holds the
  /// file without sharing it keeps the run from reading it.
  std::string ReadUpTo(const std::string& path, std::size_t most) override;
  std::unique_ptr<InputFile> OpenInputFile(const std::string& path) override;
  /// The RCDATA resource `name` of the program's own file.
  std::string ExecutableResource(const std::string& name) override;
  /// A reparse point of that name is removed first, never written through.
  std::unique_ptr<OutputFile> CreateOutputFile(
      const std::string& path) override;
  /// The mode is not used: Windows has no permission bits.
  std::unique_ptr<OutputFile> CreateNewFile(const std::string& path,
                                            unsigned mode) override;
  /// FILE_APPEND_DATA without FILE_WRITE_DATA: the system puts each write
  /// at the end.
  std::unique_ptr<OutputFile> OpenAppendFile(const std::string& path) override;
  PathType TypeOf(const std::string& path) override;
  /// GetFileInformationByHandle: the volume's serial number, the file index,
  /// and for a file its size and last write time.
  std::optional<FileIdentity> IdentityOf(const std::string& path) override;
  void CreateFolder(const std::string& path, unsigned mode) override;
  /// MoveFileExW with MOVEFILE_WRITE_THROUGH. A running program or a loaded
  /// library cannot be overwritten but can be renamed.
  void Rename(const std::string& from, const std::string& to) override;
  /// CreateHardLinkW; false on file systems without hard links.
  bool Link(const std::string& existing, const std::string& link) override;
  /// MoveFileExW with MOVEFILE_REPLACE_EXISTING and MOVEFILE_WRITE_THROUGH,
  /// which fails for a running program's file.
  void Replace(const std::string& from, const std::string& to) override;
  bool ReplacesRunningPrograms() override { return false; }
  /// The file opened shared with nobody and deleted when it is closed.
  std::unique_ptr<FileLock> LockFile(const std::string& path,
                                     int wait_ms) override;
  /// A read-only file loses that attribute first.
  void RemoveFile(const std::string& path) override;
  void RemoveFolder(const std::string& path) override;
  std::vector<std::string> ListFolder(const std::string& path) override;
  /// Always nullopt.
  std::optional<unsigned> Permissions(const std::string& path) override;
  /// Does nothing.
  void SetPermissions(const std::string& path, unsigned mode) override;
  void SetModifiedTime(const std::string& path, std::int64_t seconds) override;
  std::uint64_t FreeSpace(const std::string& folder) override;
  /// FlushFileBuffers on each file, one after the other. A folder is left
  /// as it is: Windows has no documented call that flushes one, and NTFS
  /// keeps names in its own log, which a write-through rename commits.
  void Flush(const std::vector<std::string>& paths) override;
  bool WindowsNames() override { return true; }
  bool SetCurrentDirectory(const std::string& path) override;
  /// The file's owner is this user when it is the token's user or its
  /// default owner (the Administrators group for an elevated one); the id
  /// is the user's SID, "S-1-5-21-...".
  std::string OwnPath(const std::string& path) override;

 private:
  std::string executable_path_;
};

// File services over the wide-character Windows API.
#include "platform/win32/files_win32.h"

#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <vector>

#include "platform/each_together.h"
#include "platform/win32/system_error.h"
#include "platform/win32/unique_handle.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/windows_api.h"

namespace {

// Lets others read, write, rename or delete the file while a handle here is open.
constexpr DWORD kShareAll =
    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Owns the handle of a file opened for writing or appending. The path serves only to name the file
// in failures. Without Close() the handle still goes with the object, but a failing close is then
// not reported.
class Win32OutputFile : public OutputFile {
 public:
  Win32OutputFile(UniqueHandle file, std::string path)
      : file_(std::move(file)), path_(std::move(path)) {}

  void Write(const char* data, std::size_t size) override {
    // WriteFile takes a 32-bit count, so the data goes in pieces of at most 1 GiB: 2.5 GiB takes
    // calls of 1, 1 and 0.5 GiB. A size of zero makes no call at all.
    while (size > 0) {
      DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
      DWORD written = 0;
      if (!WriteFile(file_.get(), data, chunk, &written, nullptr))
        throw LastSystemFailure("write", path_);
      // Moves on by what was written, not by what was asked, so that a short write is continued
      // from the right byte.
      data += written;
      size -= written;
    }
  }

  void Sync() override {
    // With no handle left, as after Close(), there is nothing to flush and the call does nothing.
    if (file_ && !FlushFileBuffers(file_.get()))
      throw LastSystemFailure("sync", path_);
  }

  // Windows has no call that starts the write-back without waiting for it;
  // its lazy writer starts soon on its own.
  void StartFlush() override {}

  void Close() override {
    // The handle is given up before it is closed, so the destructor does not close it a second
    // time, even when CloseHandle fails. A second Close() does nothing.
    if (file_ && !CloseHandle(file_.release()))
      throw LastSystemFailure("close", path_);
  }

 private:
  UniqueHandle file_;
  std::string path_;
};

// Owns the handle that OpenForReading() has checked. Both ways of reading may return fewer bytes
// than asked, and neither reads more than 1 GiB in one call, so a caller that wants more has to
// loop.
class Win32InputFile : public InputFile {
 public:
  Win32InputFile(UniqueHandle file, std::string path)
      : file_(std::move(file)), path_(std::move(path)) {}

  std::size_t Read(char* buffer, std::size_t size) override {
    DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
    DWORD n = 0;
    // At the end of the file ReadFile succeeds with n at 0, so a result of 0 means the end and not
    // a failure.
    if (!::ReadFile(file_.get(), buffer, chunk, &n, nullptr))
      throw LastSystemFailure("read", path_);
    return n;
  }

  std::size_t ReadAt(std::uint64_t offset, char* buffer,
                     std::size_t size) override {
    DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
    // On a handle opened without FILE_FLAG_OVERLAPPED this structure only says where to read; the
    // call still waits for the data. The offset is split in two halves: 0x100000005 becomes Offset
    // 5 and OffsetHigh 1. The read also moves the file's position, so a Read() after it goes on
    // from there.
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD n = 0;
    if (!::ReadFile(file_.get(), buffer, chunk, &n, &at)) {
      // With an explicit offset, a read that starts at or past the end fails with this error
      // instead of succeeding with no bytes. It is turned into the 0 that Read() gives there.
      if (GetLastError() == ERROR_HANDLE_EOF) return 0;
      throw LastSystemFailure("read", path_);
    }
    return n;
  }

  std::uint64_t Size() override {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file_.get(), &size))
      throw LastSystemFailure("read", path_);
    return static_cast<std::uint64_t>(size.QuadPart);
  }

 private:
  UniqueHandle file_;
  std::string path_;
};

// The first error means that the last name is missing, the second that a folder on the way to it
// is.
bool IsNotFound(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// A denied access counts as busy because Windows also reports it for a file that is waiting to be
// deleted. The price is that a lasting denial is reported only after all the tries.
bool IsBusy(DWORD error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ||
         error == ERROR_ACCESS_DENIED;
}

// Runs `call` until it succeeds, or until ten tries over about two seconds
// have met a file in use; then throws the failure of the last.
template <typename Call>
void RetryWhileBusy(Call call, const char* operation, const std::string& path) {
  // Nine waits lie between ten tries: 40 * (1 + 2 + ... + 9) = 1800 ms.
  constexpr int kTries = 10;
  constexpr DWORD kStepMs = 40;  // waits of 40, 80, ... 360 ms
  for (int attempt = 1;; ++attempt) {
    if (call()) return;
    // Must come directly after `call`, which has to leave its reason in the thread's last error;
    // another system call in between could overwrite it.
    const DWORD error = GetLastError();
    // Other errors, such as a missing file, are thrown at once. The last try throws without
    // sleeping first.
    if (!IsBusy(error) || attempt == kTries)
      throw SystemFailure(error, operation, path);
    Sleep(kStepMs * static_cast<DWORD>(attempt));
  }
}

// Opens `path` for reading; refused unless it is a file on a disk.
UniqueHandle OpenForReading(const std::string& path) {
  // CreateFileW signals failure with INVALID_HANDLE_VALUE, not with null; the test below counts on
  // OwnFileHandle to turn that into an empty handle. A folder already fails here, since the backup
  // flag is not given.
  UniqueHandle file = OwnFileHandle(
      CreateFileW(Utf8ToWide(path).c_str(), GENERIC_READ, kShareAll, nullptr,
                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) throw LastSystemFailure("open", path);
  // Device names such as NUL, and pipes, can be opened like files, but they have no fixed size or
  // content to read.
  if (GetFileType(file.get()) != FILE_TYPE_DISK)
    throw Failure(ErrorKind::kOther, "Not a regular file", "open", path);
  return file;
}

}  // namespace

std::string Win32Files::ExecutableFolder() {
  const std::string path = ExecutablePath();
  // Keeps the separator: in "C:\app\run.exe" the last one is at 6, so the first 7 characters,
  // "C:\app\", remain. With no separator, npos + 1 wraps to 0 and the result is empty.
  return path.substr(0, path.find_last_of("\\/") + 1);
}

std::string Win32Files::ExecutablePath() {
  // Asked once: an update may move the running program's file aside.
  if (!executable_path_.empty()) return executable_path_;
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    // A buffer that is too small is filled with a cut-off path and its full size is returned. So
    // only n below the size proves that the path is whole; otherwise the buffer doubles, from 260
    // to 520 and so on.
    DWORD n = GetModuleFileNameW(nullptr, path.data(),
                                 static_cast<DWORD>(path.size()));
    if (n == 0) throw LastSystemFailure("locate");
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(path.size() * 2);
  }
  // Stored only after success, so a call that threw is asked again the next time.
  executable_path_ = WideToUtf8(path);
  return executable_path_;
}

std::string Win32Files::TemporaryFolder() {
  // The longest answer is MAX_PATH + 1 characters.
  std::wstring path(MAX_PATH + 2, L'\0');
  const DWORD n = GetTempPathW(static_cast<DWORD>(path.size()), path.data());
  // On success n leaves out the terminating null; when the buffer is too small, n is the size
  // needed instead, which must not be used as a length.
  if (n == 0 || n >= path.size())
    throw LastSystemFailure("locate", "the temporary folder");
  path.resize(n);
  return WideToUtf8(path);
}

bool Win32Files::FileExists(const std::string& path) {
  // Any failure reads as "no file", a denied access too. TypeOf() is the one that tells a missing
  // path from one that cannot be looked at.
  DWORD attributes = GetFileAttributesW(Utf8ToWide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::string Win32Files::ReadUpTo(const std::string& path, std::size_t most) {
  UniqueHandle file = OpenForReading(path);
  std::string content;
  char buffer[65536];
  while (content.size() < most) {
    // Asks for no more than is still allowed: with `most` at 100000, at most 65536 bytes and then
    // the rest. A file that is longer is cut at `most` without a failure.
    const DWORD wanted = static_cast<DWORD>(
        std::min<std::size_t>(sizeof buffer, most - content.size()));
    DWORD n = 0;
    if (!::ReadFile(file.get(), buffer, wanted, &n, nullptr))
      throw LastSystemFailure("read", path);
    if (n == 0) break;
    content.append(buffer, n);
  }
  return content;
}

std::unique_ptr<InputFile> Win32Files::OpenInputFile(const std::string& path) {
  return std::make_unique<Win32InputFile>(OpenForReading(path), path);
}

std::string Win32Files::ExecutableResource(const std::string& name) {
  // Resources of the program's own module stay mapped while it runs.
  HRSRC found = FindResourceW(nullptr, Utf8ToWide(name).c_str(),
                              MAKEINTRESOURCEW(10) /* RT_RCDATA */);
  // A missing resource and an empty one both give an empty string.
  if (!found) return "";
  HGLOBAL loaded = LoadResource(nullptr, found);
  const void* data = loaded ? LockResource(loaded) : nullptr;
  if (!data) return "";
  // The size is asked of `found`, not of `loaded`. The bytes are copied out, and the mapped
  // resource needs no release.
  return std::string(static_cast<const char*>(data),
                     SizeofResource(nullptr, found));
}

std::unique_ptr<OutputFile> Win32Files::CreateOutputFile(
    const std::string& path) {
  const std::wstring wide = Utf8ToWide(path);
  // A reparse point in the file's place is replaced, never written through.
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  // RemoveFile() also copes with a link that stands for a folder, and it waits for one that is
  // briefly in use.
  if (attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
    RemoveFile(path);
  UniqueHandle file = OwnFileHandle(CreateFileW(
      wide.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr,
      CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
      nullptr));
  if (!file) throw LastSystemFailure("create", path);
  return std::make_unique<Win32OutputFile>(std::move(file), path);
}

std::unique_ptr<OutputFile> Win32Files::CreateNewFile(const std::string& path,
                                                      unsigned) {
  // CREATE_NEW checks for the name and takes it in one step, so of two programs that try at once
  // only one succeeds. Until the handle closes, others may read the file but not write, rename or
  // delete it.
  UniqueHandle file = OwnFileHandle(
      CreateFileW(Utf8ToWide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                  nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) throw LastSystemFailure("create", path);
  return std::make_unique<Win32OutputFile>(std::move(file), path);
}

std::unique_ptr<OutputFile> Win32Files::OpenAppendFile(
    const std::string& path) {
  // A link is opened as itself, so that it can be refused below.
  UniqueHandle file = OwnFileHandle(CreateFileW(
      Utf8ToWide(path).c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES,
      kShareAll, nullptr, OPEN_ALWAYS,
      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file) throw LastSystemFailure("append to", path);
  BY_HANDLE_FILE_INFORMATION info;
  // Asked of the open handle and not of the path, so that what is checked is the very file that
  // will be written, even if the name changes hands in between.
  if (!GetFileInformationByHandle(file.get(), &info))
    throw LastSystemFailure("append to", path);
  if (GetFileType(file.get()) != FILE_TYPE_DISK ||
      (info.dwFileAttributes &
       (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)))
    throw Failure(ErrorKind::kOther, "Not a regular file", "append to", path);
  return std::make_unique<Win32OutputFile>(std::move(file), path);
}

PathType Win32Files::TypeOf(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(Utf8ToWide(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    if (IsNotFound(error)) return PathType::kNone;
    throw SystemFailure(error, "look at", path);
  }
  // Tested before the folder bit, because a junction or a link to a folder carries both; taken for
  // a folder, it could lead a caller into its target.
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return PathType::kLink;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return PathType::kFolder;
  if (attributes & FILE_ATTRIBUTE_DEVICE) return PathType::kOther;
  return PathType::kFile;
}

std::optional<FileIdentity> Win32Files::IdentityOf(const std::string& path) {
  // Opened for its attributes only, as itself where it is a reparse point;
  // a folder needs the backup flag to be opened at all.
  UniqueHandle file = OwnFileHandle(CreateFileW(
      Utf8ToWide(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
      OPEN_EXISTING,
      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file) {
    const DWORD error = GetLastError();
    if (IsNotFound(error)) return std::nullopt;
    throw SystemFailure(error, "look at", path);
  }
  // Volume and index together tell whether two names lead to the same file; the index alone
  // repeats across volumes.
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(file.get(), &info))
    throw LastSystemFailure("look at", path);
  FileIdentity identity;
  identity.volume = info.dwVolumeSerialNumber;
  identity.index =
      static_cast<std::uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
  // A folder keeps the defaults for size and time, as its own time changes whenever an entry comes
  // or goes.
  if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    identity.size =
        static_cast<std::uint64_t>(info.nFileSizeHigh) << 32 | info.nFileSizeLow;
    // Kept in the system's 100-nanosecond ticks since 1601, unlike the seconds that
    // SetModifiedTime() takes. The high half is shifted before the low one is joined: 1 and 2 give
    // 0x100000002.
    identity.modified = static_cast<std::int64_t>(
        static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32 |
        info.ftLastWriteTime.dwLowDateTime);
  }
  return identity;
}

void Win32Files::CreateFolder(const std::string& path, unsigned) {
  if (!CreateDirectoryW(Utf8ToWide(path).c_str(), nullptr))
    throw LastSystemFailure("create", path);
}

void Win32Files::Rename(const std::string& from, const std::string& to) {
  const std::wstring source = Utf8ToWide(from);
  const std::wstring target = Utf8ToWide(to);
  // Without MOVEFILE_REPLACE_EXISTING an existing target makes the move fail, and without
  // MOVEFILE_COPY_ALLOWED so does a target on another volume. The failure names `from`.
  RetryWhileBusy(
      [&] {
        return MoveFileExW(source.c_str(), target.c_str(),
                           MOVEFILE_WRITE_THROUGH) != 0;
      },
      "rename", from);
}

bool Win32Files::Link(const std::string& existing, const std::string& link) {
  // The new name comes first in this call, the reverse of this method's own order.
  if (CreateHardLinkW(Utf8ToWide(link).c_str(), Utf8ToWide(existing).c_str(),
                      nullptr))
    return true;
  // False means that this file cannot get a second name here, also because it has reached its
  // limit of links; the caller may then go another way. Any other error is thrown.
  const DWORD error = GetLastError();
  // FAT and some network drives have no hard links.
  if (error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION ||
      error == ERROR_TOO_MANY_LINKS)
    return false;
  throw SystemFailure(error, "link", existing);
}

void Win32Files::Replace(const std::string& from, const std::string& to) {
  const std::wstring source = Utf8ToWide(from);
  const std::wstring target = Utf8ToWide(to);
  // A target that is a running program is denied, which counts as busy, so that failure takes the
  // full two seconds to arrive. It names `to`, where Rename() names `from`.
  RetryWhileBusy(
      [&] {
        return MoveFileExW(source.c_str(), target.c_str(),
                           MOVEFILE_REPLACE_EXISTING |
                               MOVEFILE_WRITE_THROUGH) != 0;
      },
      "replace", to);
}

namespace {

// Has no method to unlock: destroying the object closes the handle, which both frees the lock and
// deletes the file.
class Win32FileLock : public FileLock {
 public:
  explicit Win32FileLock(UniqueHandle file) : file_(std::move(file)) {}

 private:
  UniqueHandle file_;  // shared with nobody, deleted when closed
};

}  // namespace

std::unique_ptr<FileLock> Win32Files::LockFile(const std::string& path,
                                               int wait_ms) {
  const std::wstring wide = Utf8ToWide(path);
  constexpr DWORD kStepMs = 20;
  // Counts only the sleeps. With wait_ms at 50 the tries come at 0, 20, 40 and 60 ms, and the
  // fourth gives up; with 0 there is a single try.
  for (int waited = 0;; waited += kStepMs) {
    // Shared with nobody: the open itself is the lock, and the system
    // deletes the file when the handle closes, however the process ends.
    UniqueHandle file = OwnFileHandle(CreateFileW(
        wide.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr,
        OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE,
        nullptr));
    if (file) return std::make_unique<Win32FileLock>(std::move(file));
    const DWORD error = GetLastError();
    // Held, or being deleted by the holder that just let it go.
    if (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED)
      throw SystemFailure(error, "lock", path);
    if (waited >= wait_ms) {
      // A denial that lasts to the end is taken for a missing right and thrown. A sharing
      // violation means that someone holds the lock, which the caller learns from nullptr.
      if (error == ERROR_ACCESS_DENIED) throw SystemFailure(error, "lock", path);
      return nullptr;
    }
    Sleep(kStepMs);
  }
}

void Win32Files::RemoveFile(const std::string& path) {
  const std::wstring wide = Utf8ToWide(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  // DeleteFileW refuses a read-only file. For a missing path all of this is skipped, and the
  // delete below fails at once with the system's own error.
  if (attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & FILE_ATTRIBUTE_READONLY))
    SetFileAttributesW(wide.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
  // A link to a folder is removed as a folder, which leaves its target.
  const bool folder_link = attributes != INVALID_FILE_ATTRIBUTES &&
                           (attributes & FILE_ATTRIBUTE_DIRECTORY);
  RetryWhileBusy(
      [&] {
        return (folder_link ? RemoveDirectoryW(wide.c_str())
                            : DeleteFileW(wide.c_str())) != 0;
      },
      "remove", path);
}

void Win32Files::RemoveFolder(const std::string& path) {
  const std::wstring wide = Utf8ToWide(path);
  // Removes an empty folder only. One with entries fails with an error that does not count as
  // busy, so it is thrown without waiting.
  RetryWhileBusy([&] { return RemoveDirectoryW(wide.c_str()) != 0; }, "remove",
                 path);
}

std::vector<std::string> Win32Files::ListFolder(const std::string& path) {
  WIN32_FIND_DATAW found;
  HANDLE search =
      FindFirstFileExW(Utf8ToWide(path + "\\*").c_str(), FindExInfoBasic,
                       &found, FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) throw LastSystemFailure("list", path);
  std::vector<std::string> names;
  do {
    const std::wstring name = found.cFileName;
    // The folder's entries for itself and its parent are dropped. The rest stays in the order the
    // file system gives, which is not promised to be sorted.
    if (name != L"." && name != L"..") names.push_back(WideToUtf8(name));
  } while (FindNextFileW(search, &found));
  // Read before FindClose, which could overwrite it. The loop ends alike at the last entry and on
  // a failure; only this error tells a whole list from one cut short.
  const DWORD error = GetLastError();
  FindClose(search);
  if (error != ERROR_NO_MORE_FILES) throw SystemFailure(error, "list", path);
  return names;
}

std::optional<unsigned> Win32Files::Permissions(const std::string&) {
  return std::nullopt;
}

void Win32Files::SetPermissions(const std::string&, unsigned) {}

void Win32Files::SetModifiedTime(const std::string& path,
                                 std::int64_t seconds) {
  // A link gets the new time itself, not its target. Without the backup flag a folder cannot be
  // opened here, so it fails.
  UniqueHandle file = OwnFileHandle(CreateFileW(
      Utf8ToWide(path).c_str(), FILE_WRITE_ATTRIBUTES, kShareAll, nullptr,
      OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file) throw LastSystemFailure("set the time of", path);
  // 100-nanosecond intervals since 1601.
  const std::uint64_t ticks =
      static_cast<std::uint64_t>(seconds + 11644473600LL) * 10000000ULL;
  // For 0 seconds, the start of 1970, the ticks are 116444736000000000. The offset is added before
  // the cast, so times before 1970 work as well.
  FILETIME time{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  // Sets the last access and the last write; the null leaves the creation time alone.
  if (!SetFileTime(file.get(), nullptr, &time, &time))
    throw LastSystemFailure("set the time of", path);
}

std::uint64_t Win32Files::FreeSpace(const std::string& folder) {
  ULARGE_INTEGER available;
  // The first figure is what this user may still fill, so a quota can make it less than the free
  // space of the whole disk.
  if (!GetDiskFreeSpaceExW(Utf8ToWide(folder).c_str(), &available, nullptr,
                           nullptr))
    throw LastSystemFailure("measure the free space of", folder);
  return available.QuadPart;
}

void Win32Files::Flush(const std::vector<std::string>& paths) {
  // One at a time: two at once gained little under Wine, and three or more
  // crashed the 32-bit program under 32-bit Wine through qemu-user (which
  // crashes Wine's own processes too, see tests/native_i386.sh).
  constexpr std::size_t kAtOnce = 1;
  EachTogether(paths.size(), kAtOnce, [&](std::size_t i) {
    const std::wstring path = Utf8ToWide(paths[i]);
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
      throw LastSystemFailure("flush", paths[i]);
    // Ends the turn of this path only; the others still follow.
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return;
    // Flushing needs the right to write.
    UniqueHandle file = OwnFileHandle(
        CreateFileW(path.c_str(), GENERIC_WRITE, kShareAll, nullptr,
                    OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    // Flushing through a new handle also covers what was written through handles closed since,
    // because the system caches data by file and not by handle.
    if (!file || !FlushFileBuffers(file.get()))
      throw LastSystemFailure("flush", paths[i]);
  });
}

bool Win32Files::SetCurrentDirectory(const std::string& path) {
  // Changes the folder for the whole process, so relative paths in every thread are affected.
  // Failure is only reported by the result, not thrown.
  return SetCurrentDirectoryW(Utf8ToWide(path).c_str()) != 0;
}

namespace {

// One part of the process's token, e.g. TokenUser.
std::vector<BYTE> TokenPart(HANDLE token, TOKEN_INFORMATION_CLASS part) {
  DWORD size = 0;
  // Expected to fail: with no buffer it only stores the size needed. If the size stays 0, the
  // token itself could not be asked, and the test below throws.
  GetTokenInformation(token, part, nullptr, 0, &size);
  std::vector<BYTE> buffer(size);
  if (size == 0 ||
      !GetTokenInformation(token, part, buffer.data(), size, &size))
    throw LastSystemFailure("ask who the user is");
  return buffer;
}

// Whether the regular file at `path` (no reparse point, no folder) is owned
// by `first` or `second`.
bool OwnedBy(const std::wstring& path, PSID first, PSID second) {
  // Answers false whenever the owner cannot be learned, so that OwnPath() turns to a name of the
  // user's own rather than failing.
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES ||
      (attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)))
    return false;
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT,
                            OWNER_SECURITY_INFORMATION, &owner, nullptr,
                            nullptr, nullptr, &descriptor) != ERROR_SUCCESS)
    return false;
  // `owner` points into `descriptor`, so the comparison has to come before LocalFree.
  const bool own = owner && (EqualSid(owner, first) || EqualSid(owner, second));
  LocalFree(descriptor);
  return own;
}

}  // namespace

std::string Win32Files::OwnPath(const std::string& path) {
  HANDLE raw_token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw_token))
    throw LastSystemFailure("ask who the user is");
  const UniqueHandle token(raw_token);
  std::vector<BYTE> user = TokenPart(token.get(), TokenUser);
  std::vector<BYTE> owner = TokenPart(token.get(), TokenOwner);
  // Both SIDs lie inside the two buffers, which therefore have to live until the last use of the
  // SIDs.
  const PSID user_sid = reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
  const PSID owner_sid = reinterpret_cast<TOKEN_OWNER*>(owner.data())->Owner;
  const std::wstring wide = Utf8ToWide(path);
  // Only a missing last name counts as free. If a folder on the way is missing, the error differs
  // and the path ends up with the user's id in it.
  if (GetFileAttributesW(wide.c_str()) == INVALID_FILE_ATTRIBUTES &&
      GetLastError() == ERROR_FILE_NOT_FOUND)
    return path;
  if (OwnedBy(wide, user_sid, owner_sid)) return path;
  wchar_t* text = nullptr;
  if (!ConvertSidToStringSidW(user_sid, &text))
    throw LastSystemFailure("ask who the user is");
  // The text is allocated by the system; it is copied here and then released with LocalFree.
  const std::string id = WideToUtf8(text);
  LocalFree(text);
  return PathWithUserId(path, id);
}

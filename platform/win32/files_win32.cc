// File services over the wide-character Windows API.
#include "platform/win32/files_win32.h"

#include "platform/win32/system_error.h"
#include "platform/win32/unique_handle.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/windows_api.h"

namespace {

constexpr DWORD kShareAll =
    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

class Win32OutputFile : public OutputFile {
 public:
  Win32OutputFile(UniqueHandle file, std::string path)
      : file_(std::move(file)), path_(std::move(path)) {}

  void Write(const char* data, std::size_t size) override {
    while (size > 0) {
      DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
      DWORD written = 0;
      if (!WriteFile(file_.get(), data, chunk, &written, nullptr))
        throw LastSystemFailure("write", path_);
      data += written;
      size -= written;
    }
  }

  void Close() override {
    if (file_ && !CloseHandle(file_.release()))
      throw LastSystemFailure("close", path_);
  }

 private:
  UniqueHandle file_;
  std::string path_;
};

class Win32InputFile : public InputFile {
 public:
  Win32InputFile(UniqueHandle file, std::string path)
      : file_(std::move(file)), path_(std::move(path)) {}

  std::size_t Read(char* buffer, std::size_t size) override {
    DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
    DWORD n = 0;
    if (!::ReadFile(file_.get(), buffer, chunk, &n, nullptr))
      throw LastSystemFailure("read", path_);
    return n;
  }

 private:
  UniqueHandle file_;
  std::string path_;
};

}  // namespace

std::string Win32Files::ExecutableFolder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, path.data(),
                                 static_cast<DWORD>(path.size()));
    if (n == 0) throw LastSystemFailure("locate");
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(path.size() * 2);
  }
  return WideToUtf8(path.substr(0, path.find_last_of(L"\\/") + 1));
}

bool Win32Files::FileExists(const std::string& path) {
  DWORD attributes = GetFileAttributesW(Utf8ToWide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::string Win32Files::ReadFile(const std::string& path) {
  UniqueHandle file = OwnFileHandle(
      CreateFileW(Utf8ToWide(path).c_str(), GENERIC_READ, kShareAll, nullptr,
                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) throw LastSystemFailure("open", path);
  std::string content;
  char buffer[65536];
  for (;;) {
    DWORD n = 0;
    if (!::ReadFile(file.get(), buffer, sizeof buffer, &n, nullptr))
      throw LastSystemFailure("read", path);
    if (n == 0) break;
    content.append(buffer, n);
  }
  return content;
}

std::unique_ptr<InputFile> Win32Files::OpenInputFile(const std::string& path) {
  UniqueHandle file = OwnFileHandle(
      CreateFileW(Utf8ToWide(path).c_str(), GENERIC_READ, kShareAll, nullptr,
                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) throw LastSystemFailure("open", path);
  return std::make_unique<Win32InputFile>(std::move(file), path);
}

std::string Win32Files::ExecutableResource(const std::string& name) {
  // Resources of the program's own module stay mapped while it runs.
  HRSRC found = FindResourceW(nullptr, Utf8ToWide(name).c_str(),
                              MAKEINTRESOURCEW(10) /* RT_RCDATA */);
  if (!found) return "";
  HGLOBAL loaded = LoadResource(nullptr, found);
  const void* data = loaded ? LockResource(loaded) : nullptr;
  if (!data) return "";
  return std::string(static_cast<const char*>(data),
                     SizeofResource(nullptr, found));
}

std::unique_ptr<OutputFile> Win32Files::CreateOutputFile(
    const std::string& path) {
  UniqueHandle file = OwnFileHandle(CreateFileW(
      Utf8ToWide(path).c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll,
      nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) throw LastSystemFailure("create", path);
  return std::make_unique<Win32OutputFile>(std::move(file), path);
}

bool Win32Files::RemoveFile(const std::string& path) {
  return DeleteFileW(Utf8ToWide(path).c_str()) != 0;
}

bool Win32Files::SetCurrentDirectory(const std::string& path) {
  return SetCurrentDirectoryW(Utf8ToWide(path).c_str()) != 0;
}

// The archive service over libarchive, the same on every system.
#include "platform/libarchive/archive_libarchive.h"

#include <archive.h>
#include <archive_entry.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "base/failure.h"
#include "platform/libarchive/libarchive_system.h"

namespace {

constexpr int kWriteOptions =
    ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_NODOTDOT |
    ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NOABSOLUTEPATHS;

// libarchive's message for the last failure of `handle`, with the C
// library's text for its error number where that is the system's. libarchive
// marks its own findings with -1, EILSEQ (not an archive of the format) and
// EINVAL (a wrong call).
std::string ErrorText(archive* handle) {
  const char* message = archive_error_string(handle);
  std::string text = message && *message ? message : "Unknown archive error";
  int code = archive_errno(handle);
  if (code > 0 && code != EILSEQ && code != EINVAL)
    text += std::string(": ") + std::strerror(code);
  return text;
}

// The failure of `handle`'s last call: a missing file is not found; every
// other finding is damage of the archive.
Failure ArchiveFailure(archive* handle, const char* operation,
                       const std::string& path) {
  const ErrorKind kind = archive_errno(handle) == ENOENT ? ErrorKind::kNotFound
                                                         : ErrorKind::kDamaged;
  return Failure(kind, ErrorText(handle), operation, path);
}

struct ReadFree {
  void operator()(archive* handle) const { archive_read_free(handle); }
};
struct WriteFree {
  void operator()(archive* handle) const { archive_write_free(handle); }
};

class LibarchiveReader : public ArchiveReader {
 public:
  LibarchiveReader(const std::string& path, const std::string& base_folder)
      : reader_(archive_read_new()),
        disk_(archive_write_disk_new()),
        base_folder_(base_folder),
        path_(path) {
    if (!reader_ || !disk_) throw std::bad_alloc();
    Utf8Names utf8;
    // Only the seekable reader: the streaming one would extract the entries
    // of an archive without its end, one by one, up to the cut.
    archive_read_support_format_zip_seekable(reader_.get());
    SetArchiveCodePage(reader_.get());
    archive_write_disk_set_options(disk_.get(), kWriteOptions);
    if (OpenArchiveFile(reader_.get(), path) != ARCHIVE_OK)
      throw ArchiveFailure(reader_.get(), "open", path);
    // The central directory is read with the first header: a damaged one is
    // found here, before anything is written.
    ReadHeader();
    first_read_ = true;
  }

  ~LibarchiveReader() override {
    // Folder times are set when the writer closes, by relative names.
    if (wrote_) EnterFolder(base_folder_);
    Utf8Names utf8;
    disk_.reset();
    reader_.reset();
  }

  std::optional<ArchiveEntry> NextEntry() override {
    Utf8Names utf8;
    if (!first_read_) ReadHeader();
    first_read_ = false;
    if (!current_) return std::nullopt;

    ArchiveEntry entry;
    entry.name = EntryName(current_);
    entry.encrypted = archive_entry_is_encrypted(current_) != 0;
    entry.size = archive_entry_size_is_set(current_)
                     ? archive_entry_size(current_)
                     : -1;
    entry.type = TypeOf(current_);
    return entry;
  }

  std::optional<std::string> WriteEntry(
      const std::string& relative_path) override {
    if (!current_) return "There is no entry to write";
    EntryType type = TypeOf(current_);
    if (type != EntryType::kFile && type != EntryType::kDirectory)
      return "Only files and folders are written";
    if (auto error = EnterFolder(base_folder_)) return error;
    wrote_ = true;

    Utf8Names utf8;
    SetEntryName(current_, relative_path);
    if (archive_write_header(disk_.get(), current_) < ARCHIVE_WARN)
      return ErrorText(disk_.get());
    std::optional<std::string> error;
    if (type == EntryType::kFile) error = CopyData();
    if (archive_write_finish_entry(disk_.get()) < ARCHIVE_WARN && !error)
      error = ErrorText(disk_.get());
    return error;
  }

 private:
  // Moves to the next header; current_ is null after the last entry.
  void ReadHeader() {
    current_ = nullptr;
    archive_entry* entry = nullptr;
    int status = archive_read_next_header(reader_.get(), &entry);
    if (status == ARCHIVE_EOF) return;
    // A warning (a name that could not be converted, say) leaves the entry
    // readable.
    if (status < ARCHIVE_WARN)
      throw ArchiveFailure(reader_.get(), "read", path_);
    current_ = entry;
  }

  static EntryType TypeOf(archive_entry* entry) {
    if (archive_entry_hardlink(entry)) return EntryType::kHardlink;
    switch (archive_entry_filetype(entry)) {
      case AE_IFREG:
        return EntryType::kFile;
      case AE_IFDIR:
        return EntryType::kDirectory;
      case AE_IFLNK:
        return EntryType::kSymlink;
      default:
        return EntryType::kOther;
    }
  }

  std::optional<std::string> CopyData() {
    for (;;) {
      const void* block;
      size_t size;
      la_int64_t offset;
      int status =
          archive_read_data_block(reader_.get(), &block, &size, &offset);
      if (status == ARCHIVE_EOF) return std::nullopt;
      // A warning here is a checksum that does not match: the data written
      // is not the data packed.
      if (status != ARCHIVE_OK) return ErrorText(reader_.get());
      if (archive_write_data_block(disk_.get(), block, size, offset) <
          ARCHIVE_OK)
        return ErrorText(disk_.get());
    }
  }

  std::unique_ptr<archive, ReadFree> reader_;
  std::unique_ptr<archive, WriteFree> disk_;
  std::string base_folder_;
  std::string path_;
  archive_entry* current_ = nullptr;  // owned by reader_
  bool first_read_ = false;  // the constructor has read the first header
  bool wrote_ = false;
};

}  // namespace

std::unique_ptr<ArchiveReader> LibarchiveArchives::OpenZip(
    const std::string& path, const std::string& base_folder) {
  return std::make_unique<LibarchiveReader>(path, base_folder);
}

bool LibarchiveArchives::WindowsNames() { return SystemHasWindowsNames(); }

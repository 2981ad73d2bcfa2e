// Test helper: writes real ZIP archives with libarchive, so that tests
// build the packages they need instead of carrying binary files.
#include "platform/testing/zip_writer.h"

#include <archive.h>
#include <archive_entry.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>

namespace {

// libarchive's codes fall as they get worse: a warning passes, anything below it throws with the
// writer's own message.
void Check(archive* writer, int status) {
  if (status < ARCHIVE_WARN)
    throw std::runtime_error(std::string("zip writer: ") +
                             archive_error_string(writer));
}

}  // namespace

void WriteZip(const std::string& path, const std::vector<ZipItem>& items,
              const ZipOptions& options) {
  // Owned from the start, so that a Check that throws below still frees the writer.
  std::unique_ptr<archive, int (*)(archive*)> writer(archive_write_new(),
                                                     archive_write_free);
  archive* a = writer.get();
  // The format comes first, because the "zip:" options are addressed to it; all options are set
  // before the file is opened.
  Check(a, archive_write_set_format_zip(a));
  // Names are UTF-8 and flagged so, whatever the locale.
  Check(a, archive_write_set_options(a, "zip:hdrcharset=UTF-8"));
  if (options.stored)
    Check(a, archive_write_set_options(a, "zip:compression=store"));
  if (!options.password.empty()) {
    Check(a, archive_write_set_options(a, "zip:encryption=traditional"));
    Check(a, archive_write_set_passphrase(a, options.password.c_str()));
  }
  Check(a, archive_write_open_filename(a, path.c_str()));
  for (const ZipItem& item : items) {
    std::unique_ptr<archive_entry, void (*)(archive_entry*)> entry(
        archive_entry_new(), archive_entry_free);
    archive_entry* e = entry.get();
    archive_entry_update_pathname_utf8(e, item.name.c_str());
    // A fixed time, so that the entries do not depend on when the test runs.
    archive_entry_set_mtime(e, 1600000000, 0);
    switch (item.type) {
      case EntryType::kDirectory:
        archive_entry_set_filetype(e, AE_IFDIR);
        archive_entry_set_perm(e, 0755);
        break;
      case EntryType::kSymlink:
        archive_entry_set_filetype(e, AE_IFLNK);
        archive_entry_set_perm(e, 0777);
        archive_entry_set_symlink(e, item.content.c_str());
        break;
      default:
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, 0644);
        // The size has to be known before the header is written.
        archive_entry_set_size(e, static_cast<la_int64_t>(item.content.size()));
        break;
    }
    Check(a, archive_write_header(a, e));
    // Folders have no data, and a link's target is already in its entry. A failed write returns a
    // negative number, which is passed on as fatal so that Check throws whatever the code was.
    if (item.type == EntryType::kFile && !item.content.empty() &&
        archive_write_data(a, item.content.data(), item.content.size()) < 0)
      Check(a, ARCHIVE_FATAL);
  }
  // Closing writes the ZIP directory. Done here rather than left to the deleter, whose result is
  // dropped, so that a failure throws.
  Check(a, archive_write_close(a));
}

std::string FileContent(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFileContent(const std::string& path, const std::string& content) {
  // Opening with trunc empties an existing file first, so shorter content leaves no old tail.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

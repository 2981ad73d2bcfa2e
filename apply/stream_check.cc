// Whether what the stream unpacked can stand in for the staging.
#include "apply/stream_check.h"

#include <map>
#include <set>

#include "apply/entry_name.h"
#include "apply/file_tree.h"

namespace {

std::string EntryText(const std::vector<ZipEntry>& listed, std::size_t i) {
  return "entry " + std::to_string(i + 1) + " (" +
         PrintableName(listed[i].name) + ")";
}

// Why the entries of the stream differ from those of the directory;
// nullopt when they are the same.
std::optional<std::string> Difference(const std::vector<ZipEntry>& listed,
                                      const StreamedPackage& streamed) {
  if (!streamed.usable()) return streamed.given_up;
  if (listed.size() != streamed.entries.size())
    return "the stream read " + std::to_string(streamed.entries.size()) +
           " entries, the directory lists " + std::to_string(listed.size());
  for (std::size_t i = 0; i < listed.size(); ++i) {
    const ZipEntry& entry = listed[i];
    const StreamedEntry& seen = streamed.entries[i];
    if (entry.raw_name != seen.raw_name || entry.flags != seen.flags ||
        entry.method != seen.method || entry.crc32 != seen.crc32 ||
        entry.compressed_size != seen.compressed_size ||
        entry.size != seen.size ||
        entry.local_header_offset != seen.local_header_offset)
      return EntryText(listed, i) + " differs from the directory";
  }
  return std::nullopt;
}

}  // namespace

StreamCheck CheckStreamedStage(const std::vector<ZipEntry>& listed,
                               const std::vector<bool>& accepted,
                               const StreamedPackage& streamed) {
  StreamCheck check;
  check.mismatch = Difference(listed, streamed);
  if (check.mismatch) return check;
  auto is_file = [&](std::size_t i) {
    return accepted[i] && listed[i].type == EntryType::kFile;
  };
  std::set<std::string> files;    // the accepted files' paths
  std::set<std::string> folders;  // the folders the staging makes
  std::map<std::string, std::size_t> last;  // path -> its last writer
  for (std::size_t i = 0; i < listed.size(); ++i) {
    const std::string& written = streamed.entries[i].path;
    if (accepted[i]) {
      const std::string path = InstallPath(listed[i].name);
      const bool folder = listed[i].type == EntryType::kFolder;
      for (std::string& on_the_way : FoldersOf(path, folder))
        folders.insert(std::move(on_the_way));
      if (is_file(i) && written != path) {
        check.mismatch = EntryText(listed, i) + " was not unpacked in place";
        return check;
      }
      if (is_file(i)) files.insert(path);
    }
    if (!written.empty()) last[written] = i;
  }
  for (const auto& [path, i] : last) {
    if (is_file(i)) continue;
    // The stream wrote over a file that stays, or made a folder for this
    // one alone.
    const std::string parent = ParentOf(path);
    if (files.count(path) || (!parent.empty() && !folders.count(parent))) {
      check.mismatch = EntryText(listed, i) + " was unpacked, but is no file";
      return check;
    }
    check.strays.push_back(path);
  }
  return check;
}

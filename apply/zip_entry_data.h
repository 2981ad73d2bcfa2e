// The data of ZIP entries: each found through its local header, inflated
// where it is deflated, and checked against its size and CRC-32.
#pragma once

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "apply/raw_inflate.h"
#include "apply/zip_directory.h"
#include "platform/files.h"

/// Reads the entries of one archive one after the other, with one set of
/// buffers and one inflater for all of them.
class ZipEntryReader {
 public:
  explicit ZipEntryReader(InputFile& file);
  ~ZipEntryReader();
  ZipEntryReader(const ZipEntryReader&) = delete;
  ZipEntryReader& operator=(const ZipEntryReader&) = delete;

  /// Hands the data of `entry` to `sink`, block by block, and throws
  /// Failure (damaged) unless it ends as the directory says: exactly `size`
  /// bytes with its CRC-32. An encrypted entry, or one packed with a method
  /// other than stored or deflated, throws before any data. What `sink`
  /// throws passes through.
  void Read(const ZipEntry& entry,
            const std::function<void(std::string_view)>& sink);

 private:
  InputFile& file_;
  std::vector<char> packed_;
  std::vector<char> unpacked_;
  std::unique_ptr<RawInflater> inflater_;
};

/// Where the data of `entry` starts, after its local header. Throws Failure
/// (damaged) when the local header is cut short or does not read.
std::uint64_t ZipEntryDataOffset(InputFile& file, const ZipEntry& entry);

/// One entry's data, as ZipEntryReader::Read.
void ReadZipEntryData(InputFile& file, const ZipEntry& entry,
                      const std::function<void(std::string_view)>& sink);

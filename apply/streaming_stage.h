// Unpacking the package while it downloads: each entry's data is read from
// its local header on as the bytes arrive, inflated, checked and written to
// its place in the stage, once. The central directory, which comes last,
// decides later whether that work can stand in for the staging.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"

/// One entry as its local header and its data showed it on the way.
struct StreamedEntry {
  std::string raw_name;
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint32_t crc32 = 0;  // of the data as it was unpacked
  std::uint64_t compressed_size = 0;
  std::uint64_t size = 0;
  std::uint64_t local_header_offset = 0;
  /// Where its data was written, relative to the stage: the install path
  /// of a file whose local name the stage accepts; "" for a folder and a
  /// refused name, whose data was only checked.
  std::string path;
  bool operator==(const StreamedEntry&) const = default;
};

/// What the stream unpacked, handed to the apply once the package is
/// complete.
struct StreamedPackage {
  /// Every entry up to the central directory, in order; empty when the
  /// stream was given up.
  std::vector<StreamedEntry> entries;
  /// Why the stream was given up; empty when it reached the directory.
  std::string given_up;
  /// The permission bits that files created by this process keep (0777
  /// without the creation mask), where the system has them.
  std::optional<unsigned> kept_bits;
  std::uint64_t bytes = 0;  // bytes of the files it left in the stage

  bool usable() const { return given_up.empty(); }
};

/// Unpacks a package from its bytes as they arrive, into the stage of the
/// work folder (WorkPaths::stage). A problem of the stream (an entry it
/// cannot read as a stream, damage, a file it cannot write) never fails
/// the download: the stream is given up, what it wrote is removed, and the
/// package is staged from the complete file instead.
class StreamingStage {
 public:
  /// Works in the work folder of the installation `folder` (ending in its
  /// separator), which it empties before the first entry.
  StreamingStage(Files& files, const std::string& folder);
  /// Removes what was unpacked unless Finish handed it on.
  ~StreamingStage();
  StreamingStage(const StreamingStage&) = delete;
  StreamingStage& operator=(const StreamingStage&) = delete;

  /// The package starts anew (a new attempt): what came so far is dropped.
  void Restart();
  /// The next bytes of the package, as they were written to its file.
  /// Throws only what no stream can hold (out of memory).
  void Take(std::string_view bytes);
  /// The package is complete: unpacks what is left and hands the result on.
  /// Its files then belong to the caller.
  StreamedPackage Finish();
  /// Drops what was unpacked; nothing is handed on.
  void Discard();

 private:
  class Parser;
  Files& files_;
  std::string folder_;
  std::unique_ptr<Parser> parser_;
};

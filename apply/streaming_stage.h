// Unpacking the package while it downloads: each entry's data is read from
// its local header on as the bytes arrive, inflated, checked and written to
// its place in the stage, once. The central directory, which comes last,
// decides later whether that work can stand in for the staging.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"

/// Bytes written to a staged file after which the system is asked to start
/// writing them to the disk (OutputFile::StartFlush), and so again at its
/// end: the disk works while the update goes on, and the swap's flush
/// finds little left to do.
inline constexpr std::uint64_t kStartFlushEvery = 8 * 1024 * 1024;

/// Writes `block` to a staged file, starting its write-back every
/// kStartFlushEvery bytes; `unflushed` counts the bytes since the last time.
void WriteStaged(OutputFile& out, std::string_view block,
                 std::uint64_t& unflushed);
/// A staged file complete: the rest of its write-back started, closed.
void CloseStaged(OutputFile& out);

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

/// Where a StreamingStage inflates, checks and writes what it is given.
struct StreamThreading {
  /// On a thread of its own, fed through a bounded queue, so that the
  /// receiving thread only copies; otherwise in Take, on the caller's
  /// thread, one step after the other.
  bool own_thread = false;
  /// The most bytes the queue holds; Take waits while a block would not
  /// fit, so that memory stays bounded when the disk is slower than the
  /// network.
  std::size_t queue_bytes = 4 * 1024 * 1024;
  /// Called on the caller's thread each time Take finds the queue full,
  /// before it waits; for tests.
  std::function<void()> on_full;
  /// An entry that unpacks to this many bytes or more from at most
  /// kGatheredMost packed ones (a large file that deflates well: its bytes
  /// arrive in a moment, writing it takes long) is unpacked on a thread of
  /// its own while the stream reads the entries after it; 0: never.
  std::uint64_t beside_from = 8 * 1024 * 1024;
};

/// The most packed bytes of an entry that is unpacked beside the stream:
/// they are gathered in memory first.
inline constexpr std::size_t kGatheredMost = 1024 * 1024;

/// Unpacks a package from its bytes as they arrive, into the stage of the
/// work folder (WorkPaths::stage). A problem of the stream (an entry it
/// cannot read as a stream, damage, a file it cannot write) never fails
/// the download: the stream is given up, what it wrote is removed, and the
/// package is staged from the complete file instead.
class StreamingStage {
 public:
  /// Works in the work folder of the installation `folder` (ending in its
  /// separator), which it empties before the first entry.
  StreamingStage(Files& files, const std::string& folder,
                 StreamThreading threading = {});
  /// Removes what was unpacked unless Finish handed it on.
  ~StreamingStage();
  StreamingStage(const StreamingStage&) = delete;
  StreamingStage& operator=(const StreamingStage&) = delete;

  /// The package starts anew (a new attempt): what came so far is dropped,
  /// the stream's thread, if any, stopped and started anew.
  void Restart();
  /// The next bytes of the package, as they were written to its file. On
  /// the stream's own thread they are queued, and Take waits while the
  /// queue is full; once the stream is given up they are dropped at once.
  /// Throws only what no stream can hold (out of memory).
  void Take(std::string_view bytes);
  /// The package is complete: unpacks what is left, waiting for the
  /// stream's thread to end, and hands the result on. Its files then belong
  /// to the caller. Throws what the thread could not hold (out of memory).
  StreamedPackage Finish();
  /// Drops what was unpacked, the stream's thread stopped without waiting
  /// for what is queued; nothing is handed on.
  void Discard();

 private:
  class Parser;
  class Worker;
  Files& files_;
  std::string folder_;
  StreamThreading threading_;
  std::unique_ptr<Parser> parser_;
  /// The thread that feeds parser_, with its own_thread; it goes first.
  std::unique_ptr<Worker> worker_;
};

// Planning a package download from the package this program fetched the
// time before: which entries' data the earlier file already holds byte for
// byte, and which stretches of the new file must come from the server.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "apply/zip_directory.h"
#include "platform/files.h"

/// A reused stretch shorter than this is fetched with its neighbours
/// instead: a request more costs a connection (and over TLS a handshake),
/// a few round trips that carry about as much on a fast line.
inline constexpr std::uint64_t kLeastReusedStretch = 64 * 1024;
/// The most requests for stretches of one package: past it, the shortest
/// reused stretches are fetched as well, so that an update of many small
/// scattered changes costs a bounded number of connections.
inline constexpr std::size_t kMostStretchRequests = 16;

/// A stretch of the new package, from `offset` on.
struct DeltaStretch {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  /// Where the earlier package holds these very bytes; none: they come
  /// from the server.
  std::optional<std::uint64_t> kept_offset;

  bool operator==(const DeltaStretch&) const = default;
};

struct DeltaPlan {
  /// The new package from its first byte up to its central directory, in
  /// order and without gaps.
  std::vector<DeltaStretch> stretches;
  /// The new entries whose data is reused (indexes into the directory),
  /// with where that data starts in the new package.
  std::vector<std::pair<std::size_t, std::uint64_t>> reused_entries;
  std::uint64_t fetched = 0;  // bytes to fetch before the directory
  std::uint64_t reused = 0;   // bytes taken from the earlier package

  std::size_t requests() const;
};

/// Plans the new package, whose directory `wanted` starts at
/// `directory_offset`, from the earlier package `kept`. An entry's data is
/// reused where the earlier package has an entry of the same name, method,
/// flags, CRC-32 and both sizes (no data descriptor, not encrypted, stored
/// or deflated) whose data reads back to that CRC-32 and size, and where
/// the new entry's data must end where the next entry (or the directory)
/// starts. Everything else is fetched. An earlier package that does not
/// read gives a plan that fetches everything; what `kept` throws while its
/// entries are checked only keeps those entries from being reused.
DeltaPlan PlanDelta(const std::vector<ZipEntry>& wanted,
                    std::uint64_t directory_offset, InputFile& kept);

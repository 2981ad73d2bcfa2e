// Whether what the stream unpacked into the stage while the package
// downloaded can stand in for staging the package from its file.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "apply/streaming_stage.h"
#include "apply/zip_directory.h"

/// What the confirmation against the central directory found.
struct StreamCheck {
  /// Why the stream's work cannot be used; nullopt when it can.
  std::optional<std::string> mismatch;
  /// Files the stream wrote that the staging must not keep (entries the
  /// directory leaves out or names a folder), relative to the stage.
  std::vector<std::string> strays;
};

/// Compares `streamed` with the entries the directory `listed`, of which
/// `accepted` tells those that may be installed. The stream's work stands
/// in where its entries are exactly those of the directory (names, order,
/// flags, methods, sizes, CRCs and places), each accepted file was written
/// at its place, and what else it wrote can go without a trace.
StreamCheck CheckStreamedStage(const std::vector<ZipEntry>& listed,
                               const std::vector<bool>& accepted,
                               const StreamedPackage& streamed);

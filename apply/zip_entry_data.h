// The data of one ZIP entry: found through its local header, inflated where
// it is deflated, and checked against its size and CRC-32.
#pragma once

#include <functional>
#include <string_view>

#include "apply/zip_directory.h"
#include "platform/files.h"

/// Hands the data of `entry` in `file` to `sink`, block by block, and
/// throws Failure (damaged) unless it ends as the directory says: exactly
/// `size` bytes with its CRC-32. An encrypted entry, or one packed with a
/// method other than stored or deflated, throws before any data. What
/// `sink` throws passes through.
void ReadZipEntryData(InputFile& file, const ZipEntry& entry,
                      const std::function<void(std::string_view)>& sink);

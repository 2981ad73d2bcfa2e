// Fuzz target: any bytes as an update package, read through the central
// directory and every entry's data; nothing may crash, and data handed on
// never exceeds what the directory says.
#include <cstddef>
#include <cstdint>
#include <string>

#include "apply/zip_directory.h"
#include "apply/zip_entry_data.h"
#include "base/failure.h"
#include "platform/testing/fake_platform.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  FaultPlan plan;
  FakeFiles files(plan);
  files.files["/install/u.zip"] =
      std::string(reinterpret_cast<const char*>(data), size);
  std::unique_ptr<InputFile> file = files.OpenInputFile("/install/u.zip");
  std::vector<ZipEntry> entries;
  try {
    entries = ReadZipDirectory(*file);
  } catch (const Failure&) {
    return 0;
  }
  for (const ZipEntry& entry : entries) {
    std::uint64_t handed = 0;
    try {
      ReadZipEntryData(*file, entry, [&](std::string_view block) {
        handed += block.size();
        if (handed > entry.size) __builtin_trap();
      });
      if (handed != entry.size) __builtin_trap();
    } catch (const Failure&) {
    }
  }
  return 0;
}

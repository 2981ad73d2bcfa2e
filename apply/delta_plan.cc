// Planning a package download from the earlier package.
#include "apply/delta_plan.h"

#include <algorithm>
#include <map>
#include <string_view>

#include "apply/zip_entry_data.h"
#include "apply/zip_format.h"
#include "base/failure.h"

namespace {

// Bit 3 of the flags says that a data descriptor follows the data. Such data does not end where
// the next entry starts, which FindReuses relies on.
constexpr std::uint16_t kDataDescriptorFlag = 0x0008;

// Entries whose data can be taken over byte for byte.
bool Reusable(const ZipEntry& entry) {
  // Method 0 is stored and 8 is deflate. An entry without data has nothing to take over.
  return !entry.encrypted() && (entry.flags & kDataDescriptorFlag) == 0 &&
         (entry.method == 0 || entry.method == 8) && entry.compressed_size > 0;
}

// The place in the package is left out on purpose: an entry may have moved between the two
// packages.
bool SameData(const ZipEntry& a, const ZipEntry& b) {
  return a.raw_name == b.raw_name && a.method == b.method &&
         a.flags == b.flags && a.crc32 == b.crc32 &&
         a.compressed_size == b.compressed_size && a.size == b.size;
}

// A stretch of the new package that the earlier one holds.
struct Reuse {
  // Where the data lies in the new package; kept_offset is its place in the earlier one, and entry
  // its index in the wanted list.
  std::uint64_t offset;
  std::uint64_t size;
  std::uint64_t kept_offset;
  std::size_t entry;
};

// The entries of the earlier package whose data checks out, by name; none
// where it does not read.
std::map<std::string_view, std::pair<const ZipEntry*, std::uint64_t>>
CheckedKeptEntries(const std::vector<ZipEntry>& kept_entries,
                   const std::vector<ZipEntry>& wanted, InputFile& kept) {
  // The keys are views of the entries' names and the values point to the entries, so both vectors
  // must stay alive and unmoved while the maps are used.
  std::map<std::string_view, const ZipEntry*> by_name;
  for (const ZipEntry& entry : kept_entries)
    if (Reusable(entry)) by_name.emplace(entry.raw_name, &entry);
  std::map<std::string_view, std::pair<const ZipEntry*, std::uint64_t>>
      checked;
  ZipEntryReader reader(kept);
  for (const ZipEntry& entry : wanted) {
    const auto found = by_name.find(entry.raw_name);
    if (!Reusable(entry) || found == by_name.end() ||
        !SameData(entry, *found->second) || checked.count(entry.raw_name))
      continue;
    try {
      const std::uint64_t data = ZipEntryDataOffset(kept, *found->second);
      // The unpacked bytes are dropped; the read is there for its checks, which throw on damaged
      // data.
      reader.Read(*found->second, [](std::string_view) {});
      checked.emplace(entry.raw_name, std::pair{found->second, data});
    } catch (const Failure&) {
      // Its bytes are not what the directory says: fetched instead.
    }
  }
  return checked;
}

// Where each new entry's data would lie, when it ends where the next
// entry or the directory starts; those that match a checked entry.
std::vector<Reuse> FindReuses(const std::vector<ZipEntry>& wanted,
                              std::uint64_t directory_offset,
                              InputFile& kept) {
  std::vector<ZipEntry> kept_entries;
  try {
    kept_entries = ReadZipDirectory(kept);
  } catch (const Failure&) {
    return {};
  }
  const auto checked = CheckedKeptEntries(kept_entries, wanted, kept);
  std::vector<std::size_t> order(wanted.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // The directory need not list entries in the order of their data, and the end of one is known
  // only from the start of the next.
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return wanted[a].local_header_offset < wanted[b].local_header_offset;
  });
  std::vector<Reuse> reuses;
  for (std::size_t k = 0; k < order.size(); ++k) {
    const ZipEntry& entry = wanted[order[k]];
    const std::uint64_t end =
        k + 1 < order.size() ? wanted[order[k + 1]].local_header_offset
                             : directory_offset;
    const auto found = checked.find(entry.raw_name);
    // The least the local header takes; its extra field is not known before it is fetched, so the
    // data is placed from its end instead. With a header at 1000, a name of 5 bytes, 200 bytes of
    // data and the next entry at 1251, the data starts at 1051, which leaves 16 bytes for the
    // extra field.
    const std::uint64_t header_end = entry.local_header_offset +
                                     kZipLocalHeaderSize +
                                     entry.raw_name.size();
    // The first comparison of end must come before the subtraction, which is unsigned and would
    // wrap.
    if (found == checked.end() || end < header_end ||
        end - header_end < entry.compressed_size)
      continue;
    reuses.push_back({end - entry.compressed_size, entry.compressed_size,
                      found->second.second, order[k]});
  }
  return reuses;
}

// The stretches to fetch that `reuses` leave between them.
std::size_t HolesBetween(const std::vector<Reuse>& reuses,
                         std::uint64_t directory_offset) {
  // Needs the reuses in order of offset. With the directory at 100 and reuses at 10 to 40 and 40
  // to 70, the holes are 0 to 10 and 70 to 100, so 2.
  std::size_t holes = 0;
  std::uint64_t at = 0;
  for (const Reuse& reuse : reuses) {
    if (reuse.offset > at) ++holes;
    at = reuse.offset + reuse.size;
  }
  return holes + (directory_offset > at ? 1 : 0);
}

}  // namespace

std::size_t DeltaPlan::requests() const {
  std::size_t count = 0;
  for (const DeltaStretch& stretch : stretches)
    if (!stretch.kept_offset) ++count;
  return count;
}

DeltaPlan PlanDelta(const std::vector<ZipEntry>& wanted,
                    std::uint64_t directory_offset, InputFile& kept) {
  std::vector<Reuse> reuses = FindReuses(wanted, directory_offset, kept);
  std::erase_if(reuses, [](const Reuse& reuse) {
    return reuse.size < kLeastReusedStretch;
  });
  // Dropping a reuse usually joins the holes on both sides of it, and the shortest costs the least
  // extra download. With no reuse left there is at most one hole, so a limit of 1 or more ends the
  // loop in time.
  while (HolesBetween(reuses, directory_offset) > kMostStretchRequests) {
    const auto shortest = std::min_element(
        reuses.begin(), reuses.end(),
        [](const Reuse& a, const Reuse& b) { return a.size < b.size; });
    reuses.erase(shortest);
  }
  DeltaPlan plan;
  std::uint64_t at = 0;
  // Lays the stretches end to end from 0 to the directory, each either copied or fetched.
  for (const Reuse& reuse : reuses) {
    if (reuse.offset > at)
      plan.stretches.push_back({at, reuse.offset - at, std::nullopt});
    plan.stretches.push_back({reuse.offset, reuse.size, reuse.kept_offset});
    plan.reused_entries.emplace_back(reuse.entry, reuse.offset);
    plan.reused += reuse.size;
    at = reuse.offset + reuse.size;
  }
  if (directory_offset > at)
    plan.stretches.push_back({at, directory_offset - at, std::nullopt});
  plan.fetched = directory_offset - plan.reused;
  return plan;
}

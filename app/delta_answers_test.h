// Test helper: what a server that honours ranges answers to the requests
// of a package put together from the earlier one.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "apply/delta_plan.h"
#include "apply/zip_directory.h"
#include "platform/testing/fake_platform.h"

namespace delta_testing {

/// The package's last bytes asked for first.
inline constexpr std::size_t kTail = 128 * 1024;
inline constexpr char kEtag[] = "\"p2\"";

/// Bytes that deflate cannot shrink, different for each seed.
inline std::string Noise(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

/// The answer with bytes `first` to `last` of `package`.
inline std::string Part(const std::string& package, std::size_t first,
                        std::size_t last, const std::string& etag = kEtag) {
  return "HTTP/1.0 206 Partial Content\r\nContent-Range: bytes " +
         std::to_string(first) + "-" + std::to_string(last) + "/" +
         std::to_string(package.size()) + "\r\nETag: " + etag + "\r\n\r\n" +
         package.substr(first, last - first + 1);
}

/// The stretches of `wanted` that are asked for after its end, when
/// `earlier` is the package kept: those the plan fetches, without what the
/// end brings. `directory` is where the new directory starts.
inline std::vector<DeltaStretch> AskedStretches(const std::string& earlier,
                                                const std::string& wanted,
                                                std::uint64_t& directory) {
  FaultPlan plan;
  FakeFiles files(plan);
  files.files["/new"] = wanted;
  files.files["/earlier"] = earlier;
  const std::vector<ZipEntry> entries =
      ReadZipDirectory(*files.OpenInputFile("/new"), &directory);
  const DeltaPlan delta =
      PlanDelta(entries, directory, *files.OpenInputFile("/earlier"));
  const std::uint64_t tail_start = wanted.size() - kTail;
  std::vector<DeltaStretch> asked;
  for (const DeltaStretch& stretch : delta.stretches) {
    const std::uint64_t end =
        std::min(stretch.offset + stretch.size, tail_start);
    if (!stretch.kept_offset && stretch.offset < end)
      asked.push_back({stretch.offset, end - stretch.offset, std::nullopt});
  }
  return asked;
}

/// The answers to every request, in order: the end, the rest of a
/// directory longer than it, and each stretch.
inline std::vector<std::string> Answers(const std::string& earlier,
                                        const std::string& wanted) {
  std::uint64_t directory = 0;
  const std::vector<DeltaStretch> stretches =
      AskedStretches(earlier, wanted, directory);
  std::vector<std::string> answers = {
      Part(wanted, wanted.size() - kTail, wanted.size() - 1)};
  if (directory < wanted.size() - kTail)
    answers.push_back(Part(wanted, directory, wanted.size() - kTail - 1));
  for (const DeltaStretch& s : stretches)
    answers.push_back(Part(wanted, s.offset, s.offset + s.size - 1));
  return answers;
}

}  // namespace delta_testing

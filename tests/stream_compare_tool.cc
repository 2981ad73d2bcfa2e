// A test tool: one package applied twice with the system's real services,
// "stream_compare_tool PACKAGE FIRST/ SECOND/": into FIRST/ from the
// complete file, and into SECOND/ from what a stream unpacked while the
// package's bytes were handed over in pieces, as a download hands them.
// Prints one line per folder: the outcome and, for the second, whether the
// stream was used and why not. The package is copied into each folder as
// "u.zip" by the caller.
#include <cstdio>
#include <string>

#include "apply/apply_package.h"
#include "apply/streaming_stage.h"
#include "base/failure.h"
#include "platform/platform.h"

namespace {

const char* OutcomeName(ApplyReport::Outcome outcome) {
  switch (outcome) {
    case ApplyReport::Outcome::kApplied:
      return "applied";
    case ApplyReport::Outcome::kPackageMissing:
      return "package-missing";
    case ApplyReport::Outcome::kPackageUnreadable:
      return "package-unreadable";
    case ApplyReport::Outcome::kFolderNotEntered:
      return "folder-not-entered";
    case ApplyReport::Outcome::kNoSpace:
      return "no-space";
    case ApplyReport::Outcome::kNotInstalled:
      return "not-installed";
    case ApplyReport::Outcome::kRolledBack:
      return "rolled-back";
    case ApplyReport::Outcome::kRollbackIncomplete:
      return "rollback-incomplete";
    case ApplyReport::Outcome::kCancelled:
      return "cancelled";
  }
  return "?";
}

void Print(const char* label, const ApplyReport& report) {
  std::printf("%s %s staged=%d refused=%zu", label, OutcomeName(report.outcome),
              report.staged, report.refused.size());
  if (report.stream == ApplyReport::Stream::kUsed) std::printf(" stream-used");
  if (report.stream == ApplyReport::Stream::kNotUsed)
    std::printf(" stream-not-used: %s", report.stream_not_used.c_str());
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s PACKAGE FIRST/ SECOND/\n", argv[0]);
    return 2;
  }
  const std::string package = argv[1];
  const std::string first = argv[2];
  const std::string second = argv[3];
  Platform& platform = SystemPlatform();
  try {
    Print("sequential",
          ApplyPackage(platform.files, platform.ui, platform.cancellation,
                       first + "u.zip", first));

    StreamingStage stage(platform.files, second);
    stage.Restart();
    std::unique_ptr<InputFile> file = platform.files.OpenInputFile(package);
    // Pieces of uneven sizes, as receives deliver them.
    char buffer[4096];
    std::size_t piece = 1;
    while (std::size_t n = file->Read(buffer, piece)) {
      stage.Take(std::string_view(buffer, n));
      piece = piece % sizeof buffer + 997;
      if (piece > sizeof buffer) piece = 1;
    }
    const StreamedPackage streamed = stage.Finish();
    Print("streamed",
          ApplyPackage(platform.files, platform.ui, platform.cancellation,
                       second + "u.zip", second, &streamed));
  } catch (const Failure& failure) {
    std::fprintf(stderr, "failure: %s\n", failure.what());
    return 1;
  }
  return 0;
}

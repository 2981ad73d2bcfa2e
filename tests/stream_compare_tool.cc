// A test tool: one package applied twice with the system's real services,
// "stream_compare_tool [--beside] PACKAGE FIRST/ SECOND/": into FIRST/ from
// the complete file, and into SECOND/ from what a stream unpacked on its own
// thread while the package's bytes were handed over in pieces, as a
// download hands them. With --beside, every deflated file whose packed
// bytes can be gathered is unpacked on a thread beside the stream's.
// Prints, for each, the lines the run log gets for the apply, each after
// "sequential: " or "streamed: ". The package is copied into each folder
// as "u.zip" by the caller.
#include <cstdio>
#include <string>

#include "app/log_lines.h"
#include "apply/apply_package.h"
#include "apply/streaming_stage.h"
#include "base/failure.h"
#include "platform/platform.h"

namespace {

void Print(const char* label, const ApplyReport& report) {
  for (const LogLine& line : ApplyLines(report))
    std::printf("%s: %s\n", label, line.text.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  const bool beside = argc == 5 && std::string(argv[1]) == "--beside";
  if (argc != 4 && !beside) {
    std::fprintf(stderr, "usage: %s [--beside] PACKAGE FIRST/ SECOND/\n",
                 argv[0]);
    return 2;
  }
  const std::string package = argv[argc - 3];
  const std::string first = argv[argc - 2];
  const std::string second = argv[argc - 1];
  Platform& platform = SystemPlatform();
  try {
    Print("sequential",
          ApplyPackage(platform.files, platform.ui, platform.cancellation,
                       first + "u.zip", first));

    StreamThreading threading;
    threading.own_thread = true;
    if (beside) threading.beside_from = 1;
    StreamingStage stage(platform.files, second, threading);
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

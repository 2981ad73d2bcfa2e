// The updater's entry point: hands the command line to the run.
#include <string>
#include <vector>

#include "app/auto.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  return RunProgram(SystemPlatform(), std::move(arguments));
}

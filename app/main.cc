// The updater's entry point: hands the command line to the run.
#include <string>
#include <vector>

#include "app/update_run.h"
#include "platform/platform.h"

// The publisher's Ed25519 public key (base64) that packages must be signed
// with, given when the program is built; empty for unsigned updates.
#ifndef UPDATE_PUBLIC_KEY
#define UPDATE_PUBLIC_KEY ""
#endif

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  return RunProgram(SystemPlatform(), std::move(arguments),
                    UPDATE_PUBLIC_KEY);
}

// The updater's entry point: hands the command line to the run.
#include "app/update_run.h"
#include "platform/platform.h"

// The publisher's Ed25519 public key (base64) that packages must be signed
// with, given when the program is built; empty for unsigned updates.
#ifndef UPDATE_PUBLIC_KEY
#define UPDATE_PUBLIC_KEY ""
#endif

// The window of the low-speed limit and the limit of connecting (with the
// TLS handshake). Only the tests' own build of the program shortens them,
// so that a server that drips bytes or stalls fails in seconds; the
// program itself has no such option.
#ifndef UPDATE_LOW_SPEED_WINDOW_MS
#define UPDATE_LOW_SPEED_WINDOW_MS (60 * 1000)
#endif
#ifndef UPDATE_OPEN_LIMIT_MS
#define UPDATE_OPEN_LIMIT_MS (15 * 1000)
#endif

int main(int argc, char** argv) {
  TransferLimits limits;
  limits.low_speed_window_ms = UPDATE_LOW_SPEED_WINDOW_MS;
  limits.open_ms = UPDATE_OPEN_LIMIT_MS;
  // The package is unpacked on a second thread while the first receives.
  StreamThreading streaming;
  streaming.own_thread = true;
  return RunProgram(SystemPlatform(), OwnArguments(argc, argv),
                    UPDATE_PUBLIC_KEY, limits, std::move(streaming));
}

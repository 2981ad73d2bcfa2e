// The POSIX system services.
#include "platform/platform.h"
#include "platform/posix/files_posix.h"
#include "platform/posix/processes_posix.h"
#include "platform/posix/tcp_client_posix.h"
#include "platform/posix/user_interface_posix.h"

Platform& SystemPlatform() {
  static PosixFiles files;
  static PosixProcesses processes(files);
  static PosixUserInterface ui;
  static PosixTcpClient tcp;
  static Platform platform{files, processes, ui, tcp, SystemClock()};
  return platform;
}

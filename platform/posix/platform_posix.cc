// The POSIX system services.
#include "platform/libarchive/archive_libarchive.h"
#include "platform/platform.h"
#include "platform/posix/browser_posix.h"
#include "platform/posix/files_posix.h"
#include "platform/posix/processes_posix.h"
#include "platform/posix/tcp_client_posix.h"
#include "platform/posix/user_interface_posix.h"

Platform& SystemPlatform() {
  static PosixFiles files;
  static PosixProcesses processes(files);
  static PosixUserInterface ui;
  static PosixTcpClient tcp;
  static LibarchiveArchives archives;
  static PosixBrowser browser;
  static Platform platform{files,         processes, ui,     tcp,
                           SystemClock(), archives,  browser};
  return platform;
}

// The POSIX system services.
#include "platform/platform.h"
#include "platform/posix/browser_posix.h"
#include "platform/posix/cancellation_posix.h"
#include "platform/posix/files_posix.h"
#include "platform/posix/processes_posix.h"
#include "platform/posix/proxy_settings_posix.h"
#include "platform/posix/socket_system_posix.h"
#include "platform/posix/tls_openssl.h"
#include "platform/posix/user_interface_posix.h"
#include "platform/socket_tcp_client.h"

// Builds the POSIX services once and hands out the same Platform on each call. The statics are
// constructed at the first call in the order written and destroyed in reverse, so a service must
// stand below those passed to it: tcp needs sockets, cancellation and tls.
Platform& SystemPlatform() {
  static PosixFiles files;
  static PosixProcesses processes(files);
  static SignalCancellation cancellation;
  static PosixUserInterface ui(cancellation);
  static PosixSocketSystem sockets;
  static OpenSslTls tls;
  static SocketTcpClient tcp(sockets, cancellation, tls);
  static PosixBrowser browser;
  static EnvironmentProxySettings proxies;
  static Platform platform{files,   processes,    ui,     tcp, SystemClock(),
                           browser, cancellation, proxies};
  return platform;
}

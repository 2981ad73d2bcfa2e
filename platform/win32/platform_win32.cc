// The Windows system services.
#include "platform/platform.h"
#include "platform/socket_tcp_client.h"
#include "platform/win32/browser_win32.h"
#include "platform/win32/cancellation_win32.h"
#include "platform/win32/files_win32.h"
#include "platform/win32/processes_win32.h"
#include "platform/win32/proxy_settings_win32.h"
#include "platform/win32/socket_system_win32.h"
#include "platform/win32/tls_schannel.h"
#include "platform/win32/user_interface_win32.h"

// Each service is a function-local static, built in the order written on the first call and
// destroyed in reverse order at exit. The TCP client is given sockets, cancellation and tls, so it
// must stay below them, and the Platform below every service it is given.
Platform& SystemPlatform() {
  static Win32Files files;
  static Win32Processes processes;
  static Win32UserInterface ui;
  static Win32SocketSystem sockets;
  static SessionEndCancellation cancellation;
  static SchannelTls tls;
  static SocketTcpClient tcp(sockets, cancellation, tls);
  static Win32Browser browser;
  static Win32ProxySettings proxies;
  static Platform platform{files,   processes,    ui,     tcp, SystemClock(),
                           browser, cancellation, proxies};
  return platform;
}

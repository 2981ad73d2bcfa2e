// The Windows system services.
#include "platform/platform.h"
#include "platform/win32/files_win32.h"
#include "platform/win32/processes_win32.h"
#include "platform/win32/user_interface_win32.h"

Platform& SystemPlatform() {
  static Win32Files files;
  static Win32Processes processes;
  static Win32UserInterface ui;
  static Platform platform{files, processes, ui};
  return platform;
}

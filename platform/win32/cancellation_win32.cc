// The end of the Windows session as the run's cancellation.
#include "platform/win32/cancellation_win32.h"

#include "platform/win32/progress_window_win32.h"
#include "platform/win32/windows_api.h"

namespace {

bool g_session_ends = false;

}  // namespace

void SessionEndCancellation::SessionEnds() { g_session_ends = true; }

bool SessionEndCancellation::Requested() {
  MSG message;
  PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
  // The progress window repaints and hears its close box while the
  // download waits; its close stops the download.
  const bool window_closed = Win32ProgressWindow::LetLiveWindowRun();
  return g_session_ends || window_closed;
}

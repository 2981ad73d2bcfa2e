// The end of the Windows session as the run's cancellation.
#pragma once

#include "platform/cancellation.h"

/// Set when the session ends (WM_QUERYENDSESSION or WM_ENDSESSION reaching
/// the application window). Those messages are sent, not posted: asking
/// lets the ones that wait run, without taking anything from the queue but
/// the progress window's own messages. While a progress window lives that
/// the user has closed, the download is asked to stop as well; its
/// CloseRequested tells the two apart.
class SessionEndCancellation : public Cancellation {
 public:
  bool Requested() override;
  /// Called by the application window when the session ends.
  static void SessionEnds();
};

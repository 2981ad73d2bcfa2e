// The closing signals of a POSIX system as the run's cancellation.
#pragma once

#include "platform/cancellation.h"

/// SIGTERM, SIGINT and SIGHUP set a flag; the run asks for it between its
/// steps, and every wait of the program lasts a fraction of a second at a
/// time, so that the run stops within a second.
class SignalCancellation : public Cancellation {
 public:
  /// Installs the handlers. Until then the signals end the program as
  /// they would any other.
  void Install();
  bool Requested() override;
  /// Waits until one of the signals has arrived; returns at once when one
  /// has already.
  void WaitForSignal();
};

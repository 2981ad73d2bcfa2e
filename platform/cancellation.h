// Whether the user or the system has asked the run to stop.
#pragma once

class Cancellation {
 public:
  virtual ~Cancellation() = default;
  /// True once the run is to stop: on Linux after SIGTERM, SIGINT or
  /// SIGHUP, on Windows when the session ends (log-off, shut-down). Also
  /// true, on Windows, while the download's progress window lives that the
  /// user has closed: then only the download is to stop
  /// (ProgressWindow::CloseRequested). Cheap enough to ask between any two
  /// steps of the work; asked on the run's own thread only, since on
  /// Windows asking runs the window's messages.
  virtual bool Requested() = 0;
};

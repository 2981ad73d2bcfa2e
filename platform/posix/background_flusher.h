// Flushing files to the disk on a thread of their own.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "base/failure.h"
#include "platform/posix/unique_fd.h"

/// Flushes files to the disk (fdatasync), one after the other, on a thread
/// of its own while the program goes on writing. A disk with a write cache
/// keeps what it was sent there until it is told to flush; flushed a few
/// megabytes at a time while the network is slower than the disk, a large
/// file is mostly on the medium by the time the update flushes it, instead
/// of all of it waiting for that one flush.
///
/// A failure is kept for Finish to throw: the system tells a write-back
/// error to the first flush that meets it, and a later fsync of the same
/// file may then succeed.
class BackgroundFlusher {
 public:
  BackgroundFlusher() = default;
  /// Ends the thread once the flush it is in returns; the flushes still
  /// waiting are dropped.
  ~BackgroundFlusher();
  BackgroundFlusher(const BackgroundFlusher&) = delete;
  BackgroundFlusher& operator=(const BackgroundFlusher&) = delete;

  /// Queues a flush of the open file `fd` (a duplicate of it: the caller
  /// may close its own at once), named `path`, unless a flush of that path
  /// is still waiting, which then takes the newer bytes too. The thread
  /// starts at the first call. A hint: what cannot be queued is left to a
  /// later flush of the file.
  void Add(int fd, const std::string& path);

  /// Waits until every queued flush has ended, then throws the first
  /// failure that none threw yet.
  void Finish();

 private:
  struct Waiting {
    UniqueFd fd;
    std::string path;
  };

  void Run();

  std::mutex mutex_;
  std::condition_variable changed_;  // something queued, done or stopping
  std::deque<Waiting> waiting_;
  bool busy_ = false;  // the thread is in a flush
  bool stopping_ = false;
  std::optional<Failure> failure_;
  std::thread thread_;
};

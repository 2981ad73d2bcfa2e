// Flushing files to the disk on a thread of their own.
#include "platform/posix/background_flusher.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "platform/posix/system_error.h"

BackgroundFlusher::~BackgroundFlusher() {
  {
    // Set under the mutex, so that Run cannot test its condition, miss the change and then sleep
    // through the notification.
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void BackgroundFlusher::Add(int fd, const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Run takes an entry off the queue before flushing it, so a path whose flush is under way is
  // queued again: that flush may miss the bytes written since it began.
  for (const Waiting& waiting : waiting_)
    if (waiting.path == path) return;
  // Close-on-exec: a program started meanwhile must not hold the file.
  UniqueFd copy(fcntl(fd, F_DUPFD_CLOEXEC, 0));
  if (!copy) return;
  if (!thread_.joinable()) {
    try {
      thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
      return;  // no thread: the update's own flush does it all
    }
  }
  waiting_.push_back({std::move(copy), path});
  changed_.notify_all();
}

void BackgroundFlusher::Finish() {
  std::unique_lock<std::mutex> lock(mutex_);
  // An empty queue alone is not enough, as the last entry has left it while its flush still runs.
  changed_.wait(lock, [this] { return waiting_.empty() && !busy_; });
  if (!failure_) return;
  Failure failure = std::move(*failure_);
  failure_.reset();
  throw failure;
}

void BackgroundFlusher::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
    if (stopping_) return;
    Waiting next = std::move(waiting_.front());
    waiting_.pop_front();
    busy_ = true;
    // The disk is waited for without the mutex, so that Add does not hold up the writing thread.
    lock.unlock();
    int error = 0;
    while (fdatasync(next.fd.get()) != 0) {
      if (errno == EINTR) continue;
      error = errno;
      break;
    }
    // Closed before busy_ is cleared, so once Finish returns no duplicate is left open.
    next.fd.Reset();
    lock.lock();
    busy_ = false;
    if (error != 0 && !failure_)
      failure_ = SystemFailure(error, "flush", next.path);
    changed_.notify_all();
  }
}

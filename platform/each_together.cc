/*
 * Spreads the indices over threads through one shared counter, so a thread that finishes early
 * takes the next index. All helpers are joined before the kept exception is read without the lock
 * and thrown again.
 */
#include "platform/each_together.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

void EachTogether(std::size_t count, std::size_t most,
                  const std::function<void(std::size_t)>& call) {
  std::atomic<std::size_t> next{0};
  std::mutex mutex;
  // Above every valid index, so the first failure is always recorded.
  std::size_t failed_at = count;
  std::exception_ptr failure;
  auto work = [&] {
    for (std::size_t i; (i = next.fetch_add(1)) < count;) {
      // An exception that left a helper thread would end the process.
      try {
        call(i);
      } catch (...) {
        std::lock_guard<std::mutex> lock(mutex);
        if (i < failed_at) {
          failed_at = i;
          failure = std::current_exception();
        }
      }
    }
  };
  // The caller counts as one: count 3 and most 8 give 3 threads, hence 2 helpers.
  const std::size_t threads = std::min(count, most < 1 ? 1 : most);
  std::vector<std::thread> helpers;
  for (std::size_t t = 1; t < threads; ++t) {
    try {
      helpers.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // fewer helpers: the work gets done all the same
    }
  }
  work();
  for (std::thread& helper : helpers) helper.join();
  if (failure) std::rethrow_exception(failure);
}

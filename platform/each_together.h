// Running many calls that mostly wait, such as flushes, side by side.
#pragma once

#include <cstddef>
#include <functional>

/// Calls `call(i)` for each i below `count`, on up to `most` threads at
/// once (the calling thread among them), and returns once all are done.
/// A call that throws does not stop the others; the exception of the
/// lowest i is thrown again afterwards.
void EachTogether(std::size_t count, std::size_t most,
                  const std::function<void(std::size_t)>& call);

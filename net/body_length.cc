// A response body counted against its Content-Length.
#include "net/body_length.h"

#include <string>

#include "base/failure.h"

std::size_t BodyLength::Take(std::size_t count) {
  std::size_t taken = count;
  // Compared in 64 bits before narrowing, so a remainder above 4 GiB is not cut where size_t has
  // 32; with 10 expected and 8 counted, a count of 4 gives 2.
  if (expected_ && static_cast<std::uint64_t>(*expected_ - counted_) < count)
    taken = static_cast<std::size_t>(*expected_ - counted_);
  counted_ += static_cast<std::int64_t>(taken);
  return taken;
}

void BodyLength::CheckEnd() const {
  // Without a Content-Length, any end is accepted.
  if (expected_ && counted_ < *expected_)
    throw Failure(ErrorKind::kDamaged,
                  "The server ended the connection after " +
                      std::to_string(counted_) + " of " +
                      std::to_string(*expected_) + " bytes",
                  "receive");
}

// One plan that every fake asks before each of its operations: whether the
// N-th call of that operation fails, once or from then on, and how. Fakes
// used by two threads may ask it from both.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "base/failure.h"

/// A planned failure, refined in a chain:
///   plan.Fail("write").On(path).At(2).As(ErrorKind::kNoSpace, "Disk full");
class Fault {
 public:
  explicit Fault(std::string operation) : operation_(std::move(operation)) {}

  /// Only calls on `path` count.
  Fault& On(std::string path) {
    path_ = std::move(path);
    return *this;
  }
  /// The `nth` counted call fails (the first by default).
  Fault& At(int nth) {
    nth_ = nth;
    return *this;
  }
  /// Every later counted call fails as well.
  Fault& FromThenOn() {
    persistent_ = true;
    return *this;
  }
  /// The failure's kind and description; kOutOfMemory throws std::bad_alloc
  /// instead, as the program meets it.
  Fault& As(ErrorKind kind, std::string text = "planned failure") {
    kind_ = kind;
    text_ = std::move(text);
    return *this;
  }
  /// At the planned call, the calling thread first runs `hold` (outside
  /// the plan's lock): a test holds a second thread there until the first
  /// is where the test wants it.
  Fault& Holding(std::function<void()> hold) {
    hold_ = std::move(hold);
    return *this;
  }
  /// The planned call then goes on instead of failing.
  Fault& Passing() {
    passes_ = true;
    return *this;
  }

 private:
  friend class FaultPlan;
  std::string operation_;  // "*" counts every call
  std::string path_;       // "" counts calls on every path
  int nth_ = 1;
  bool persistent_ = false;
  ErrorKind kind_ = ErrorKind::kOther;
  std::string text_ = "planned failure";
  std::function<void()> hold_;
  bool passes_ = false;
  int counted_ = 0;
};

/// Thrown instead of a Failure where the plan has a crash: nothing of the
/// run handles it, as nothing survives a killed process.
struct SimulatedCrash {};

class FaultPlan {
 public:
  /// Plans a failure of `operation` ("*" for any); see Fault. Planned
  /// before a second thread asks.
  Fault& Fail(std::string operation) {
    std::lock_guard<std::mutex> lock(mutex_);
    return faults_.emplace_back(std::move(operation));
  }
  /// The `nth` call of every operation together ends the run as a crash.
  void CrashAt(int nth) {
    std::lock_guard<std::mutex> lock(mutex_);
    crash_at_ = nth;
  }
  /// Forgets every fault, crash and count.
  void Clear();

  /// Counts a call of `operation` on `path`; throws the planned Failure (or
  /// std::bad_alloc, or SimulatedCrash) when that call is to fail.
  void Check(const std::string& operation, const std::string& path = "");

  /// How many calls of `operation` were made; of every operation with "*".
  int calls(const std::string& operation) const;

 private:
  // The fault that `operation` on `path` meets, counted; null for none.
  const Fault* Count(const std::string& operation, const std::string& path);

  mutable std::mutex mutex_;
  std::deque<Fault> faults_;
  std::map<std::string, int> calls_;
  int total_ = 0;
  int crash_at_ = 0;
};

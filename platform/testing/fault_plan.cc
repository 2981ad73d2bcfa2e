// One plan that every fake asks before each of its operations.
#include "platform/testing/fault_plan.h"

#include <new>

void FaultPlan::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  faults_.clear();
  calls_.clear();
  total_ = 0;
  crash_at_ = 0;
}

void FaultPlan::Check(const std::string& operation, const std::string& path) {
  std::unique_lock<std::mutex> lock(mutex_);
  const Fault* met = Count(operation, path);
  if (!met) return;
  // The copy lets the hold run and the failure be built after the lock is released; a hold that
  // blocks under the lock would also stall every other thread's Check.
  const Fault fault = *met;
  lock.unlock();
  if (fault.hold_) fault.hold_();
  if (fault.passes_) return;
  if (fault.kind_ == ErrorKind::kOutOfMemory) throw std::bad_alloc();
  throw Failure(fault.kind_, fault.text_, operation, path);
}

// The caller holds mutex_. The search ends at the first fault that fires, so faults planned after
// it don't count that call: with At(1) and then At(2) on "write", call 1 meets the first, call 2
// only brings the second's count to 1, and call 3 meets the second.
const Fault* FaultPlan::Count(const std::string& operation,
                              const std::string& path) {
  ++calls_[operation];
  ++total_;
  if (crash_at_ > 0 && total_ == crash_at_) throw SimulatedCrash{};
  for (Fault& fault : faults_) {
    if (fault.operation_ != "*" && fault.operation_ != operation) continue;
    if (!fault.path_.empty() && fault.path_ != path) continue;
    ++fault.counted_;
    if (fault.counted_ == fault.nth_ ||
        (fault.persistent_ && fault.counted_ > fault.nth_))
      return &fault;
  }
  return nullptr;
}

int FaultPlan::calls(const std::string& operation) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (operation == "*") return total_;
  auto found = calls_.find(operation);
  return found == calls_.end() ? 0 : found->second;
}

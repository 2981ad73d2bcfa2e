// One plan that every fake asks before each of its operations.
#include "platform/testing/fault_plan.h"

#include <new>

void FaultPlan::Clear() {
  faults_.clear();
  calls_.clear();
  total_ = 0;
  crash_at_ = 0;
}

void FaultPlan::Check(const std::string& operation, const std::string& path) {
  ++calls_[operation];
  ++total_;
  if (crash_at_ > 0 && total_ == crash_at_) throw SimulatedCrash{};
  for (Fault& fault : faults_) {
    if (fault.operation_ != "*" && fault.operation_ != operation) continue;
    if (!fault.path_.empty() && fault.path_ != path) continue;
    ++fault.counted_;
    if (fault.counted_ == fault.nth_ ||
        (fault.persistent_ && fault.counted_ > fault.nth_)) {
      if (fault.kind_ == ErrorKind::kOutOfMemory) throw std::bad_alloc();
      throw Failure(fault.kind_, fault.text_, operation, path);
    }
  }
}

int FaultPlan::calls(const std::string& operation) const {
  if (operation == "*") return total_;
  auto found = calls_.find(operation);
  return found == calls_.end() ? 0 : found->second;
}

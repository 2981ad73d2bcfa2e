// The package download's progress: bar position and label text, shown on
// the progress window only when they change, with window messages let run
// a few dozen times a second.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/clock.h"
#include "platform/user_interface.h"

/// `value` in digits grouped by thousands with `separator` ("#,##0").
std::string GroupThousands(std::int64_t value, const std::string& separator);

/// round_half_even(counter / content_length * 100), the quotient formed
/// first, in long double; not clamped. Throws Failure when content_length
/// is 0.
std::int64_t BarPosition(std::int32_t counter, std::int32_t content_length);

/// "K(counter) KByte / K(content_length) KByte", K(x) being x / 1024
/// rounded toward zero and grouped by thousands.
std::string ProgressLabel(std::int32_t counter, std::int32_t content_length,
                          const std::string& separator);

class ProgressDisplay {
 public:
  /// Messages are let run at most once per this many milliseconds.
  static constexpr std::int64_t kPumpInterval = 33;

  ProgressDisplay(ProgressWindow& window, UserInterface& ui, Clock& clock);

  /// Shows `counter` of `content_length` body bytes, then lets window
  /// messages run when kPumpInterval has passed since they last ran, or when
  /// `last`. Throws Failure when content_length is 0, before the label.
  void Show(std::int32_t counter, std::int32_t content_length, bool last);

 private:
  ProgressWindow& window_;
  UserInterface& ui_;
  Clock& clock_;
  const std::string separator_;
  int position_ = 0;  // a new bar stands at 0
  std::optional<std::pair<std::int32_t, std::int32_t>> kilobytes_;
  std::optional<std::int64_t> last_pump_;
};

// The package download's progress: bar position and label text, shown on
// the progress window only when they change, with window messages let run
// a few dozen times a second.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "platform/clock.h"
#include "platform/user_interface.h"

/// `value` in digits grouped by thousands with `separator` ("#,##0").
std::string GroupThousands(std::int64_t value, const std::string& separator);

/// round_half_even(counter / content_length * 100), the quotient formed
/// first, in long double; not clamped. 100 when content_length is 0: an
/// empty body is whole at once.
std::int64_t BarPosition(std::int64_t counter, std::int64_t content_length);

/// "K(counter) KByte / K(content_length) KByte", K(x) being x / 1024
/// rounded toward zero and grouped by thousands; "K(counter) KByte" where
/// the length is not known.
std::string ProgressLabel(std::int64_t counter,
                          std::optional<std::int64_t> content_length,
                          const std::string& separator);

class ProgressDisplay {
 public:
  /// The window is brought up to date, and its messages let run, at most
  /// once per this many milliseconds: about 30 times a second.
  static constexpr std::int64_t kPumpInterval = 33;

  ProgressDisplay(ProgressWindow& window, UserInterface& ui, Clock& clock);

  /// Shows `counter` of `content_length` body bytes, or a bar without an
  /// end where the length is not known, once kPumpInterval has passed since
  /// the window was last brought up to date, or when `last`: the bar and
  /// the label change only where what they show changes, then window
  /// messages run. Between those moments it only reads the clock. Throws
  /// Failure (cancelled) once the user has closed the window.
  void Show(std::int64_t counter, std::optional<std::int64_t> content_length,
            bool last);

  /// True once the user has closed the window: the download is to stop.
  bool StopAsked() { return window_.CloseRequested(); }

 private:
  ProgressWindow& window_;
  UserInterface& ui_;
  Clock& clock_;
  const std::string separator_;
  std::optional<int> position_ = 0;  // a new bar stands at 0; none: no end
  std::optional<std::pair<std::int64_t, std::int64_t>> kilobytes_;
  std::optional<std::int64_t> last_pump_;
};

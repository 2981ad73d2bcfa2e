// The package download's progress on the progress window.
#include "net/progress_display.h"

#include <cmath>

#include "base/failure.h"

std::string GroupThousands(std::int64_t value, const std::string& separator) {
  const std::uint64_t magnitude =
      value < 0 ? 0 - static_cast<std::uint64_t>(value) : value;
  const std::string digits = std::to_string(magnitude);
  std::string grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += separator;
    grouped += digits[i];
  }
  return value < 0 ? "-" + grouped : grouped;
}

std::int64_t BarPosition(std::int32_t counter, std::int32_t content_length) {
  if (content_length == 0)
    throw Failure(ErrorKind::kDamaged, "Division by zero", "receive");
  long double quotient = static_cast<long double>(counter) /
                         static_cast<long double>(content_length);
  // The default rounding mode rounds halves to even; rintl is a single
  // instruction where nearbyintl saves and restores the FPU state.
  return static_cast<std::int64_t>(std::rintl(quotient * 100.0L));
}

std::string ProgressLabel(std::int32_t counter, std::int32_t content_length,
                          const std::string& separator) {
  return GroupThousands(counter / 1024, separator) + " KByte / " +
         GroupThousands(content_length / 1024, separator) + " KByte";
}

ProgressDisplay::ProgressDisplay(ProgressWindow& window, UserInterface& ui,
                                 Clock& clock)
    : window_(window),
      ui_(ui),
      clock_(clock),
      separator_(ui.ThousandsSeparator()) {}

void ProgressDisplay::Show(std::int32_t counter, std::int32_t content_length,
                           bool last) {
  std::int64_t position = BarPosition(counter, content_length);
  int shown = position < 0 ? 0 : position > 100 ? 100 : static_cast<int>(position);
  if (shown != position_) {
    window_.SetPosition(shown);
    position_ = shown;
  }
  std::pair kilobytes{counter / 1024, content_length / 1024};
  if (kilobytes_ != kilobytes) {
    window_.SetLabel(ProgressLabel(counter, content_length, separator_));
    kilobytes_ = kilobytes;
  }
  std::int64_t now = clock_.NowMilliseconds();
  if (last || !last_pump_ || now - *last_pump_ >= kPumpInterval) {
    ui_.ProcessMessages();
    last_pump_ = now;
  }
}

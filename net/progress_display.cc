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

std::int64_t BarPosition(std::int64_t counter, std::int64_t content_length) {
  if (content_length == 0) return 100;
  long double quotient = static_cast<long double>(counter) /
                         static_cast<long double>(content_length);
  // The default rounding mode rounds halves to even; rintl is a single
  // instruction where nearbyintl saves and restores the FPU state.
  return static_cast<std::int64_t>(std::rintl(quotient * 100.0L));
}

std::string ProgressLabel(std::int64_t counter,
                          std::optional<std::int64_t> content_length,
                          const std::string& separator) {
  std::string label = GroupThousands(counter / 1024, separator) + " KByte";
  if (content_length)
    label += " / " + GroupThousands(*content_length / 1024, separator) +
             " KByte";
  return label;
}

ProgressDisplay::ProgressDisplay(ProgressWindow& window, UserInterface& ui,
                                 Clock& clock)
    : window_(window),
      ui_(ui),
      clock_(clock),
      separator_(ui.ThousandsSeparator()) {}

void ProgressDisplay::Show(std::int64_t counter,
                           std::optional<std::int64_t> content_length,
                           bool last) {
  // Called for every block of the download: most calls end here.
  const std::int64_t now = clock_.NowMilliseconds();
  if (!last && last_pump_ && now - *last_pump_ < kPumpInterval) return;
  std::optional<int> shown;
  if (content_length) {
    const std::int64_t position = BarPosition(counter, *content_length);
    shown = position < 0     ? 0
            : position > 100 ? 100
                             : static_cast<int>(position);
  }
  if (shown != position_) {
    if (shown)
      window_.SetPosition(*shown);
    else
      window_.SetEndUnknown();
    position_ = shown;
  }
  // Without a length, -1 stands for it: the label changes with the count.
  std::pair kilobytes{counter / 1024,
                      content_length ? *content_length / 1024 : -1};
  if (kilobytes_ != kilobytes) {
    window_.SetLabel(ProgressLabel(counter, content_length, separator_));
    kilobytes_ = kilobytes;
  }
  ui_.ProcessMessages();
  last_pump_ = now;
  if (window_.CloseRequested())
    throw Failure(ErrorKind::kCancelled, "The user stopped the download",
                  "receive");
}

// Continuing a package download that ended part-way.
#include "net/resume.h"

#include <algorithm>

#include "base/failure.h"

namespace {

[[noreturn]] void Refused(const std::string& why) {
  throw Failure(ErrorKind::kOther, why, "range");
}

// Text that may stand in a header line and in a line of the record.
bool Printable(std::string_view text) {
  if (text.empty()) return false;
  // The cast matters where char is signed: a byte of 0x80 or more would otherwise be negative and
  // count as a control character.
  for (char c : text)
    if (static_cast<unsigned char>(c) < 32 || c == 127) return false;
  return true;
}

constexpr std::string_view kRecordHeading = "velto-resume 1";

// The value of the record's next line, "NAME VALUE", moving past it.
std::optional<std::string_view> RecordLine(std::string_view& text,
                                           std::string_view name) {
  const std::size_t end = text.find('\n');
  if (end == text.npos) return std::nullopt;
  const std::string_view line = text.substr(0, end);
  // The text moves past the line even when the name turns out to be wrong, so a caller that wants
  // to try another name must work on a copy.
  text.remove_prefix(end + 1);
  if (!line.starts_with(name) || line.size() <= name.size() ||
      line[name.size()] != ' ')
    return std::nullopt;
  return line.substr(name.size() + 1);
}

}  // namespace

std::string RangeRequestLines(const RangeAsk& ask) {
  if (ask.last_bytes > 0)
    return "Range: bytes=-" + std::to_string(ask.last_bytes) + "\r\n";
  // `end` is exclusive but the position sent is inclusive: first 7 and end 20 give "7-19". With
  // end 0 nothing follows the dash, which asks for everything from `first` on.
  std::string lines = "Range: bytes=" + std::to_string(ask.first) + "-" +
                      (ask.end > 0 ? std::to_string(ask.end - 1) : "") +
                      "\r\n";
  // With If-Range, a server whose file no longer matches answers with a 200 and the whole file,
  // which CheckRangeAnswer refuses.
  if (!ask.validator.empty()) lines += "If-Range: " + ask.validator + "\r\n";
  return lines;
}

ContentRange CheckRangeAnswer(const ResponseHeader& header,
                              const RangeAsk& ask) {
  if (header.status_code() != 206)
    Refused("The server did not send the bytes asked for: \"" +
            header.status_line() + "\"");
  const std::string_view text = header.Field("Content-Range").value_or("");
  const auto refused = [&] {
    Refused("The server sent the bytes \"" +
            std::string(text.substr(0, 80)) + "\", not those asked for");
  };
  // "bytes FIRST-LAST/TOTAL"
  constexpr std::string_view kUnit = "bytes ";
  const std::size_t dash = text.find('-');
  const std::size_t slash = text.find('/');
  if (!text.starts_with(kUnit) || dash == text.npos || slash == text.npos ||
      slash < dash)
    refused();
  // The prefix holds no dash, so `dash` is at least 6 and the subtraction cannot wrap. In "bytes
  // 400-999/1000" the dash is at 9 and the slash at 13, giving 400, 999 and 1000.
  const std::optional<std::int64_t> first =
      DecimalValue(text.substr(kUnit.size(), dash - kUnit.size()));
  const std::optional<std::int64_t> last =
      DecimalValue(text.substr(dash + 1, slash - dash - 1));
  const std::optional<std::int64_t> total = DecimalValue(text.substr(slash + 1));
  // Once these hold, last - first + 1 lies between 1 and the total, so the sums below cannot
  // overflow.
  if (!first || !last || !total || *last < *first || *last >= *total)
    refused();
  const ContentRange range{*first, *last, *total};
  // For the last 256 bytes, 744-999/1000 passes, and so does 0-99/100, because a shorter file
  // comes whole. Otherwise first and total must equal those of the request: from 100 with end 300,
  // last must be 299.
  const bool asked =
      ask.last_bytes > 0
          ? range.last == range.total - 1 &&
                range.last - range.first + 1 ==
                    std::min(ask.last_bytes, range.total)
          : range.first == ask.first && range.total == ask.total &&
                range.last == (ask.end > 0 ? ask.end : ask.total) - 1;
  if (!asked) refused();
  if (header.content_length() &&
      *header.content_length() != range.last - range.first + 1)
    Refused("The server's Content-Length does not count the bytes it sends");
  if (!ask.validator_field.empty()) {
    // An answer without the field is accepted; one that gives it must match byte for byte.
    const std::optional<std::string_view> validator =
        header.Field(ask.validator_field);
    if (validator && *validator != ask.validator)
      Refused("The file on the server has changed (" + ask.validator_field +
              ")");
  }
  return range;
}

std::optional<std::pair<std::string, std::string>> ValidatorOf(
    const ResponseHeader& header) {
  // A weak ETag names content that may differ byte for byte.
  const std::optional<std::string_view> etag = header.Field("ETag");
  if (etag && !etag->starts_with("W/") && Printable(*etag))
    return std::pair<std::string, std::string>{"ETag", std::string(*etag)};
  const std::optional<std::string_view> modified =
      header.Field("Last-Modified");
  if (modified && Printable(*modified))
    return std::pair<std::string, std::string>{"Last-Modified",
                                               std::string(*modified)};
  return std::nullopt;
}

std::string PartialFile(const std::string& package_file) {
  return package_file + ".partial";
}

std::string ResumeRecordFile(const std::string& package_file) {
  return package_file + ".resume";
}

std::string ResumeRecordText(const ResumePoint& point) {
  // The `end` and `last_bytes` of the ask are not written, so a point read back has both at 0 and
  // asks for everything up to the total.
  return std::string(kRecordHeading) + "\nurl " + point.url + "\nhave " +
         std::to_string(point.ask.first) + "\ntotal " +
         std::to_string(point.ask.total) + "\n" + point.ask.validator_field +
         " " + point.ask.validator + "\n";
}

std::optional<ResumePoint> ReadResumeRecord(std::string_view text) {
  if (!text.starts_with(kRecordHeading) ||
      text.substr(kRecordHeading.size(), 1) != "\n")
    return std::nullopt;
  text.remove_prefix(kRecordHeading.size() + 1);
  // These three calls must keep the order in which the lines are written, since each moves `text`
  // past its line.
  const std::optional<std::string_view> url = RecordLine(text, "url");
  const std::optional<std::string_view> have = RecordLine(text, "have");
  const std::optional<std::string_view> total = RecordLine(text, "total");
  if (!url || !have || !total || !Printable(*url)) return std::nullopt;
  ResumePoint point;
  point.url = *url;
  const std::optional<std::int64_t> first = DecimalValue(*have);
  const std::optional<std::int64_t> all = DecimalValue(*total);
  // At least one byte must be kept and at least one still missing; otherwise there is nothing to
  // go on with.
  if (!first || !all || *first <= 0 || *first >= *all) return std::nullopt;
  point.ask.first = *first;
  point.ask.total = *all;
  for (const char* field : {"ETag", "Last-Modified"}) {
    // Each name is tried on a copy, so a failed try for "ETag" leaves the line for
    // "Last-Modified". Text left over after the validator line makes the record unreadable.
    std::string_view rest = text;
    const std::optional<std::string_view> value = RecordLine(rest, field);
    if (!value || !rest.empty() || !Printable(*value)) continue;
    point.ask.validator_field = field;
    point.ask.validator = *value;
    return point;
  }
  return std::nullopt;
}

// Continuing a package download that ended part-way.
#include "net/resume.h"

#include "base/failure.h"

namespace {

[[noreturn]] void Refused(const std::string& why) {
  throw Failure(ErrorKind::kOther, why, "range");
}

// Text that may stand in a header line and in a line of the record.
bool Printable(std::string_view text) {
  if (text.empty()) return false;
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
  text.remove_prefix(end + 1);
  if (!line.starts_with(name) || line.size() <= name.size() ||
      line[name.size()] != ' ')
    return std::nullopt;
  return line.substr(name.size() + 1);
}

}  // namespace

std::string RangeRequestLines(const RangeAsk& ask) {
  return "Range: bytes=" + std::to_string(ask.first) + "-\r\nIf-Range: " +
         ask.validator + "\r\n";
}

void CheckRangeAnswer(const ResponseHeader& header, const RangeAsk& ask) {
  if (header.status_code() != 206)
    Refused("The server did not send the rest of the file: \"" +
            header.status_line() + "\"");
  const std::string last = std::to_string(ask.total - 1);
  const std::string expected = "bytes " + std::to_string(ask.first) + "-" +
                               last + "/" + std::to_string(ask.total);
  const std::optional<std::string_view> range = header.Field("Content-Range");
  if (!range || *range != expected)
    Refused("The server sent the bytes \"" +
            std::string(range ? range->substr(0, 80) : "") + "\", not \"" +
            expected + "\"");
  if (header.content_length() &&
      *header.content_length() != ask.total - ask.first)
    Refused("The server's Content-Length does not count the bytes it sends");
  const std::optional<std::string_view> validator =
      header.Field(ask.validator_field);
  if (validator && *validator != ask.validator)
    Refused("The file on the server has changed (" + ask.validator_field +
            ")");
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
  const std::optional<std::string_view> url = RecordLine(text, "url");
  const std::optional<std::string_view> have = RecordLine(text, "have");
  const std::optional<std::string_view> total = RecordLine(text, "total");
  if (!url || !have || !total || !Printable(*url)) return std::nullopt;
  ResumePoint point;
  point.url = *url;
  const std::optional<std::int64_t> first = DecimalValue(*have);
  const std::optional<std::int64_t> all = DecimalValue(*total);
  if (!first || !all || *first <= 0 || *first >= *all) return std::nullopt;
  point.ask.first = *first;
  point.ask.total = *all;
  for (const char* field : {"ETag", "Last-Modified"}) {
    std::string_view rest = text;
    const std::optional<std::string_view> value = RecordLine(rest, field);
    if (!value || !rest.empty() || !Printable(*value)) continue;
    point.ask.validator_field = field;
    point.ask.validator = *value;
    return point;
  }
  return std::nullopt;
}

// Continuing a package download that ended part-way: what had arrived is
// kept beside the package with the server's validator, and a later attempt
// asks only for the rest, which counts only when it is provably the rest of
// the same file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "net/response_reader.h"

/// The rest of a resource asked for: its bytes from `first` to the end of
/// all `total`, only while it is still the one that `validator` names.
struct RangeAsk {
  std::int64_t first = 0;
  std::int64_t total = 0;
  std::string validator_field;  // "ETag" or "Last-Modified"
  std::string validator;

  bool operator==(const RangeAsk&) const = default;
};

/// The header lines that ask for the rest: "Range: bytes=FIRST-" and
/// "If-Range: VALIDATOR", each ending in CR LF.
std::string RangeRequestLines(const RangeAsk& ask);

/// Throws Failure (operation "range") unless `header` is the exact answer
/// to `ask`: a 206 whose Content-Range is "bytes FIRST-LAST/TOTAL" for the
/// bytes asked and the total expected, whose Content-Length (if any) counts
/// them, and whose validator (if it gives one) is still the one asked for.
/// A 200 is the whole file (the server changed it, or ignores ranges).
void CheckRangeAnswer(const ResponseHeader& header, const RangeAsk& ask);

/// What an answer names its body by, for an If-Range of a later request: a
/// strong ETag, else Last-Modified, as (field, value); nullopt when it
/// gives neither, or one that could not be sent back as it is.
std::optional<std::pair<std::string, std::string>> ValidatorOf(
    const ResponseHeader& header);

/// A download that can go on: the first `ask.first` bytes of the package
/// at `url` are kept.
struct ResumePoint {
  std::string url;
  RangeAsk ask;

  bool operator==(const ResumePoint&) const = default;
};

/// The files beside the package that keep a download to go on with: the
/// bytes that had arrived, and the record of what they are.
std::string PartialFile(const std::string& package_file);
std::string ResumeRecordFile(const std::string& package_file);

/// The record's text, and back; ReadResumeRecord gives nullopt for any text
/// that ResumeRecordText would not have written.
std::string ResumeRecordText(const ResumePoint& point);
std::optional<ResumePoint> ReadResumeRecord(std::string_view text);

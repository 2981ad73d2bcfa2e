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

/// A part of a resource asked for: its bytes from `first` up to `end` (or
/// to the end of all `total`), only while it is still the one that
/// `validator` names; or, where `last_bytes` is set, its last bytes, the
/// total not known yet.
struct RangeAsk {
  std::int64_t first = 0;
  std::int64_t total = 0;
  std::string validator_field;  // "ETag" or "Last-Modified"; "": any file
  std::string validator;
  std::int64_t end = 0;  // one past the last byte asked for; 0: `total`
  std::int64_t last_bytes = 0;

  bool operator==(const RangeAsk&) const = default;
};

/// The header lines that ask for the part: "Range: bytes=FIRST-[LAST]" (or
/// "bytes=-LAST_BYTES") and "If-Range: VALIDATOR" where there is one, each
/// ending in CR LF.
std::string RangeRequestLines(const RangeAsk& ask);

/// What a Content-Range field names: the bytes from `first` to `last`
/// (both included) of all `total`.
struct ContentRange {
  std::int64_t first = 0;
  std::int64_t last = 0;
  std::int64_t total = 0;
};

/// The part that `header` brings when it is the exact answer to `ask`: a
/// 206 whose Content-Range is "bytes FIRST-LAST/TOTAL" for the bytes asked
/// and the total expected, whose Content-Length (if any) counts them, and
/// whose validator (if it gives one) is still the one asked for. Throws
/// Failure (operation "range") for any other answer; a 200 is the whole
/// file (the server changed it, or ignores ranges).
ContentRange CheckRangeAnswer(const ResponseHeader& header,
                              const RangeAsk& ask);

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

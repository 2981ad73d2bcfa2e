// Fetching one resource over HTTP/1.0: a first attempt from the URL's host,
// and when that fails a second one from the fallback address.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/failure.h"
#include "net/http_get.h"
#include "net/progress_display.h"
#include "net/resume.h"
#include "platform/files.h"

/// A text-mode body may not grow past this.
inline constexpr std::size_t kTextCap = 1024 * 1024;

/// A request of an attempt that the server answered with a redirect.
struct Redirect {
  TcpPeer peer;
  std::optional<TcpPeer> proxy;  // the HTTP proxy it went through, if any
  std::string status_line;
  std::string to;  // the URL it led to
};

/// What one attempt did: the redirects it followed, then its last request
/// (a redirect that was not followed is its last).
struct Attempt {
  std::vector<Redirect> redirects;  // in order; at most kMostRedirects
  TcpPeer peer;
  std::optional<TcpPeer> proxy;  // the HTTP proxy it went through, if any
  std::optional<Failure> failure;  // why it failed; none when it completed
  std::string status_line;  // the response's first line, once its header came
  std::int64_t body_bytes = 0;   // body bytes taken
  /// Where the package went on from the part an earlier attempt kept; 0
  /// when it started at its first byte.
  std::int64_t resumed_at = 0;
  /// Why the server would not go on from the kept part, so that this
  /// attempt started over.
  std::optional<std::string> resume_refused;
  std::int64_t duration_ms = 0;  // from before connecting to the end
};

/// What a fetch did, attempt by attempt.
struct FetchResult {
  std::vector<Attempt> attempts;
  /// The body of a document fetch whose attempt completed; empty when both
  /// failed.
  std::string text;
  /// A package that could not be written here (a full disk, no right): the
  /// fetch stopped at once, without a second attempt, and the partial file
  /// is gone.
  std::optional<Failure> local_failure;
  /// The user closed the progress window: the package fetch stopped at
  /// once, and the partial file is gone.
  bool stopped = false;
  /// What of a package that did not come whole is kept for the next attempt
  /// (KeptPart in the fetch, PartialFile and ResumeRecordFile): the rest
  /// still to come.
  std::optional<RangeAsk> kept;
  /// An address named a user name (and password), which was dropped: it
  /// was never sent.
  bool user_info_dropped = false;

  /// True when an attempt's answer was a success whose body came whole:
  /// up to its Content-Length, or without one to the server's own close.
  bool completed() const {
    return !local_failure && !stopped && !attempts.empty() &&
           !attempts.back().failure;
  }
};

/// Fetches the update document at `url` into the result's text: the body up
/// to Content-Length, or without one up to a receive that ends in "@" or
/// the server's close. Each attempt follows up to kMostRedirects redirects
/// (PlanRequest). The first attempt creates (or empties) `package_file`
/// without writing to it; the second, to `fallback_address` with an empty
/// Host, has no file. Throws Failure when `package_file` cannot be created,
/// and when the run is cancelled.
FetchResult FetchDocument(Transfer& transfer, Files& files,
                          const std::string& package_file,
                          const std::string& url,
                          const std::string& fallback_address);

/// Sees the package's bytes as they are written to its file, so that work
/// on them need not wait for the download's end. Neither call may throw
/// Failure: the tap's own problems never end the download.
class PackageTap {
 public:
  virtual ~PackageTap() = default;
  /// An attempt starts the file anew.
  virtual void Restart() = 0;
  /// The next bytes written to the file.
  virtual void Take(std::string_view bytes) = 0;
};

/// Fetches the package at `url` into `package_file`, created anew by each
/// attempt, up to Content-Length (never more) or without one up to the
/// server's close, following redirects as FetchDocument does, showing the
/// progress on `progress` and handing every byte stored to `tap`, if any.
/// When the user closes the progress window the fetch stops and the
/// result says so. Throws Failure when `package_file` cannot be created,
/// and when the run is cancelled.
///
/// An attempt that ends part-way (a failure, a stop, a cancellation) after
/// a header with a Content-Length and a validator (ValidatorOf) keeps what
/// came as PartialFile(package_file) with a record of it; the next attempt,
/// also of a later run for the same `url`, stores those bytes again and
/// asks only for the rest, and starts over at once where the answer is not
/// exactly that rest (CheckRangeAnswer). Otherwise a stopped or cancelled
/// download leaves no file, and a failed one its partial package file.
/// Whatever is kept goes once a download completes, or fails for the disk.
FetchResult FetchPackage(Transfer& transfer, Files& files,
                         ProgressDisplay& progress,
                         const std::string& package_file,
                         const std::string& url,
                         const std::string& fallback_address,
                         PackageTap* tap = nullptr);

/// One request for the part `ask` of the resource at `url`, following
/// redirects as a first attempt does, or as a second one does to
/// `fallback_address` when it is given; its body, exactly that part
/// (CheckRangeAnswer), goes to `sink`. Returns what the request did, its
/// failure included; throws Failure only when the run is cancelled (also
/// by the user's stop, which the caller asks its progress display about).
Attempt FetchPart(Transfer& transfer, const std::string& url,
                  const std::string* fallback_address, const RangeAsk& ask,
                  BodySink& sink);

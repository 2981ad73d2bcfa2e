// Fetching one resource over HTTP/1.0 with its second attempt.
#include "net/fetch.h"

#include <cstdint>

#include "net/buffered_output.h"
#include "net/redirect.h"
#include "platform/read_ahead.h"

namespace {

// A failure of the package file rather than of the connection.
struct LocalFailure {
  Failure failure;
};

// File mode: the body goes to the package file, and the progress window
// shows how much has come.
class PackageSink : public BodySink {
 public:
  PackageSink(BufferedOutput& file, ProgressDisplay& progress, PackageTap* tap)
      : file_(file), progress_(progress), tap_(tap) {
    if (tap_) tap_->Restart();
  }

  // The package is only stored: a whole block of the socket at once.
  int ReceiveSize() const override { return ReadAhead::kBlockSize; }

  bool Take(std::string_view body, bool ended,
            const ResponseHeader& header) override {
    counter_ += static_cast<std::int64_t>(body.size());
    try {
      file_.Write(body);
    } catch (const Failure& failure) {
      throw LocalFailure{failure};
    }
    if (tap_ && !body.empty()) tap_->Take(body);
    progress_.Show(counter_, header.content_length(), ended);
    return false;
  }

 private:
  BufferedOutput& file_;
  ProgressDisplay& progress_;
  PackageTap* tap_;
  std::int64_t counter_ = 0;
};

// Text mode: the body is collected; without a Content-Length a receive
// that ends in "@" ends it as well.
class DocumentSink : public BodySink {
 public:
  explicit DocumentSink(std::string& text) : text_(text) { text_.clear(); }

  bool Take(std::string_view body, bool,
            const ResponseHeader& header) override {
    if (text_.size() + body.size() > kTextCap)
      throw Failure(ErrorKind::kDamaged, "The document is too long", "receive");
    text_.append(body);
    return !header.content_length() && !body.empty() && body.back() == '@';
  }

 private:
  std::string& text_;
};

// One attempt: the first URL's request and the redirects it leads to, each
// request through the proxy that the settings name for its URL, if any. The
// second attempt goes to `fallback_address` for the first URL's host.
// Notes in `attempt` what it did, also when it throws.
void RunAttempt(Transfer& transfer, const RequestUrl& first,
                const std::string* fallback_address, BodySink& sink,
                Attempt& attempt, bool& user_info_dropped) {
  RequestUrl url = first;
  for (int redirects = 0;; ++redirects) {
    RequestPlan plan =
        PlanRequest(url, redirects == 0, first.host, fallback_address);
    attempt.peer = plan.peer;
    attempt.proxy.reset();
    attempt.status_line.clear();
    if (transfer.proxies)
      attempt.proxy = plan.proxy = transfer.proxies->ProxyFor(
          plan.Url(), plan.Target(), !plan.tls_name.empty());
    HttpAnswer answer;
    try {
      HttpGet(transfer, plan, sink, answer);
    } catch (const Failure&) {
      attempt.status_line = answer.status_line;
      attempt.body_bytes = answer.body_bytes;
      throw;
    }
    attempt.status_line = answer.status_line;
    attempt.body_bytes = answer.body_bytes;
    if (!answer.location) return;
    if (redirects == kMostRedirects)
      throw Failure(ErrorKind::kOther,
                    "The server redirected more than " +
                        std::to_string(kMostRedirects) + " times",
                    "redirect");
    url = ResolveRedirect(url, *answer.location, user_info_dropped);
    attempt.redirects.push_back(
        {plan.peer, plan.proxy, answer.status_line, url.Text()});
  }
}

// Notes the attempt's time around the work, failed or not.
class AttemptClock {
 public:
  explicit AttemptClock(Clock& clock)
      : clock_(clock), started_(clock.NowMilliseconds()) {}
  /// `attempt`, ended now by `failure` (none when it completed).
  Attempt Ended(Attempt& attempt, std::optional<Failure> failure) {
    attempt.failure = std::move(failure);
    attempt.duration_ms = clock_.NowMilliseconds() - started_;
    return attempt;
  }

 private:
  Clock& clock_;
  std::int64_t started_;
};

void CloseQuietly(BufferedOutput& file) {
  try {
    file.Close();
  } catch (const Failure&) {
  }
}

void RemoveQuietly(Files& files, const std::string& path) {
  try {
    files.RemoveFile(path);
  } catch (const Failure&) {
  }
}

}  // namespace

FetchResult FetchDocument(Transfer& transfer, Files& files,
                          const std::string& package_file,
                          const std::string& url,
                          const std::string& fallback_address) {
  FetchResult result;
  const RequestUrl first = FirstRequestUrl(url, result.user_info_dropped);
  const std::string* const fallbacks[] = {nullptr, &fallback_address};
  for (const std::string* fallback : fallbacks) {
    // Outside the attempt's failure handling: this one reaches the caller.
    BufferedOutput file(fallback ? nullptr
                                 : files.CreateOutputFile(package_file));
    DocumentSink sink(result.text);
    Attempt attempt;
    AttemptClock clock(transfer.clock);
    try {
      RunAttempt(transfer, first, fallback, sink, attempt,
                 result.user_info_dropped);
      file.Close();
      result.attempts.push_back(clock.Ended(attempt, std::nullopt));
      return result;
    } catch (const Failure& failure) {
      if (failure.kind() == ErrorKind::kCancelled) throw;
      result.attempts.push_back(clock.Ended(attempt, failure));
    }
  }
  // What a failed attempt collected is not the document.
  result.text.clear();
  return result;
}

FetchResult FetchPackage(Transfer& transfer, Files& files,
                         ProgressDisplay& progress,
                         const std::string& package_file,
                         const std::string& url,
                         const std::string& fallback_address, PackageTap* tap) {
  FetchResult result;
  const RequestUrl first = FirstRequestUrl(url, result.user_info_dropped);
  const std::string* const fallbacks[] = {nullptr, &fallback_address};
  for (const std::string* fallback : fallbacks) {
    // Outside the attempt's failure handling: this one reaches the caller.
    BufferedOutput file(files.CreateOutputFile(package_file));
    PackageSink sink(file, progress, tap);
    Attempt attempt;
    AttemptClock clock(transfer.clock);
    try {
      RunAttempt(transfer, first, fallback, sink, attempt,
                 result.user_info_dropped);
      // Only what reached the disk counts as downloaded.
      try {
        file.Close();
      } catch (const Failure& failure) {
        throw LocalFailure{failure};
      }
      result.attempts.push_back(clock.Ended(attempt, std::nullopt));
      return result;
    } catch (const LocalFailure& local) {
      // The disk, not the server: another attempt would fail alike.
      result.attempts.push_back(clock.Ended(attempt, local.failure));
      result.local_failure = local.failure;
      CloseQuietly(file);
      RemoveQuietly(files, package_file);
      return result;
    } catch (const Failure& failure) {
      if (failure.kind() == ErrorKind::kCancelled) {
        CloseQuietly(file);
        RemoveQuietly(files, package_file);
        // The user's stop ends the download; any other cancellation the
        // whole run.
        if (!progress.StopAsked()) throw;
        result.attempts.push_back(clock.Ended(attempt, failure));
        result.stopped = true;
        return result;
      }
      result.attempts.push_back(clock.Ended(attempt, failure));
    }
    // What was stored reaches the disk before anything else happens.
    CloseQuietly(file);
  }
  return result;
}

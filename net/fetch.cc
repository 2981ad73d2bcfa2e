// Fetching one resource over HTTP/1.0 with its second attempt.
#include "net/fetch.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "net/buffered_output.h"
#include "net/redirect.h"
#include "net/resume.h"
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

  /// Bytes kept from an earlier attempt, the first of the package, stored
  /// as received ones are; the rest is to come by `ask`.
  void TakeKept(std::string_view bytes) { Store(bytes); }
  void ContinueBy(const RangeAsk& ask) {
    total_ = ask.total;
    validator_.emplace(ask.validator_field, ask.validator);
    progress_.Show(stored_, total_, false);
  }

  bool Take(std::string_view body, bool ended,
            const ResponseHeader& header) override {
    if (!validator_ && !total_) {
      total_ = header.content_length();
      validator_ = ValidatorOf(header);
    }
    Store(body);
    progress_.Show(stored_, total_, ended);
    return false;
  }

  /// Where a download that ended now could go on from; nullopt where the
  /// server gave no length or no validator, or nothing or all has come.
  std::optional<RangeAsk> Rest() const {
    if (!total_ || !validator_ || stored_ <= 0 || stored_ >= *total_)
      return std::nullopt;
    return RangeAsk{stored_, *total_, validator_->first, validator_->second};
  }

 private:
  void Store(std::string_view bytes) {
    stored_ += static_cast<std::int64_t>(bytes.size());
    try {
      file_.Write(bytes);
    } catch (const Failure& failure) {
      throw LocalFailure{failure};
    }
    if (tap_ && !bytes.empty()) tap_->Take(bytes);
  }

  BufferedOutput& file_;
  ProgressDisplay& progress_;
  PackageTap* tap_;
  std::int64_t stored_ = 0;
  std::optional<std::int64_t> total_;
  std::optional<std::pair<std::string, std::string>> validator_;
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
                Attempt& attempt, bool& user_info_dropped,
                const std::optional<RangeAsk>& range = std::nullopt) {
  RequestUrl url = first;
  attempt.redirects.clear();
  for (int redirects = 0;; ++redirects) {
    RequestPlan plan =
        PlanRequest(url, redirects == 0, first.host, fallback_address);
    plan.range = range;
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

// The first part of the package that an earlier attempt, or an earlier
// run, kept to go on with, beside the package file.
class KeptPart {
 public:
  // What an earlier run kept for the package at `url`, if anything.
  KeptPart(Files& files, const std::string& package_file,
           const std::string& url)
      : files_(files),
        package_file_(package_file),
        partial_(PartialFile(package_file)),
        record_(ResumeRecordFile(package_file)),
        url_(url) {
    try {
      if (!files_.FileExists(record_)) return;
      const std::optional<ResumePoint> point =
          ReadResumeRecord(files_.ReadFile(record_, 64 * 1024));
      if (point && point->url == url_) rest_ = point->ask;
    } catch (const Failure&) {
    }
    if (!rest_) Forget();
  }

  /// The rest to ask for; nullopt when nothing is kept.
  const std::optional<RangeAsk>& rest() const { return rest_; }

  /// Stores the kept bytes through `sink` and asks it to go on from there;
  /// false, with nothing kept any more, when they are not all there.
  bool CopyInto(PackageSink& sink) {
    try {
      std::unique_ptr<InputFile> file = files_.OpenInputFile(partial_);
      std::vector<char> block(ReadAhead::kBlockSize);
      for (std::int64_t left = rest_->first; left > 0;) {
        const std::size_t count = file->Read(
            block.data(),
            static_cast<std::size_t>(std::min<std::int64_t>(
                left, static_cast<std::int64_t>(block.size()))));
        if (count == 0) throw Failure(ErrorKind::kDamaged, "cut", "read");
        sink.TakeKept(std::string_view(block.data(), count));
        left -= static_cast<std::int64_t>(count);
      }
    } catch (const Failure&) {
      Forget();
      return false;
    }
    sink.ContinueBy(*rest_);
    return true;
  }

  /// After an attempt that ended part-way: the package file becomes the
  /// kept part, to go on from `rest`. Without a rest, nothing is kept and
  /// the package file stays, or goes when `remove_package` says so.
  void Keep(const std::optional<RangeAsk>& rest, bool remove_package) {
    Forget();
    if (rest) {
      try {
        files_.Rename(package_file_, partial_);
        BufferedOutput record(files_.CreateOutputFile(record_));
        record.Write(ResumeRecordText({url_, *rest}));
        record.Close();
        rest_ = rest;
        return;
      } catch (const Failure&) {
        Forget();
      }
    }
    if (remove_package) RemoveQuietly(files_, package_file_);
  }

  /// Nothing is kept any more.
  void Forget() {
    rest_.reset();
    for (const std::string* path : {&record_, &partial_})
      if (files_.FileExists(*path)) RemoveQuietly(files_, *path);
  }

 private:
  Files& files_;
  const std::string package_file_;
  const std::string partial_;
  const std::string record_;
  const std::string url_;
  std::optional<RangeAsk> rest_;
};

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
  KeptPart kept(files, package_file, url);
  const std::string* const fallbacks[] = {nullptr, &fallback_address};
  for (const std::string* fallback : fallbacks) {
    Attempt attempt;
    AttemptClock clock(transfer.clock);
    // From the kept part, if any; from the start when the server will not
    // go on from there.
    for (std::optional<RangeAsk> rest = kept.rest();; rest.reset()) {
      // Outside the attempt's failure handling: this one reaches the
      // caller.
      BufferedOutput file(files.CreateOutputFile(package_file));
      PackageSink sink(file, progress, tap);
      try {
        if (rest && !kept.CopyInto(sink)) continue;
        attempt.resumed_at = rest ? rest->first : 0;
        RunAttempt(transfer, first, fallback, sink, attempt,
                   result.user_info_dropped, rest);
        // Only what reached the disk counts as downloaded.
        try {
          file.Close();
        } catch (const Failure& failure) {
          throw LocalFailure{failure};
        }
        kept.Forget();
        result.attempts.push_back(clock.Ended(attempt, std::nullopt));
        return result;
      } catch (const LocalFailure& local) {
        // The disk, not the server: another attempt would fail alike.
        result.attempts.push_back(clock.Ended(attempt, local.failure));
        result.local_failure = local.failure;
        CloseQuietly(file);
        kept.Keep(std::nullopt, true);
        return result;
      } catch (const Failure& failure) {
        CloseQuietly(file);
        if (rest && failure.operation() == "range") {
          attempt.resume_refused = failure.what();
          kept.Forget();
          continue;
        }
        if (failure.kind() == ErrorKind::kCancelled) {
          kept.Keep(sink.Rest(), true);
          result.kept = kept.rest();
          // The user's stop ends the download; any other cancellation the
          // whole run.
          if (!progress.StopAsked()) throw;
          result.attempts.push_back(clock.Ended(attempt, failure));
          result.stopped = true;
          return result;
        }
        result.attempts.push_back(clock.Ended(attempt, failure));
        kept.Keep(sink.Rest(), false);
        break;
      }
    }
  }
  result.kept = kept.rest();
  return result;
}

Attempt FetchPart(Transfer& transfer, const std::string& url,
                  const std::string* fallback_address, const RangeAsk& ask,
                  BodySink& sink) {
  bool user_info_dropped = false;
  const RequestUrl first = FirstRequestUrl(url, user_info_dropped);
  Attempt attempt;
  AttemptClock clock(transfer.clock);
  try {
    RunAttempt(transfer, first, fallback_address, sink, attempt,
               user_info_dropped, ask);
    return clock.Ended(attempt, std::nullopt);
  } catch (const Failure& failure) {
    if (failure.kind() == ErrorKind::kCancelled) throw;
    return clock.Ended(attempt, failure);
  }
}

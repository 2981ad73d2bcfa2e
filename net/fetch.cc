// Fetching one resource over HTTP/1.0 with its second attempt.
#include "net/fetch.h"

#include <algorithm>
#include <cstdint>

#include "net/buffered_output.h"
#include "net/url.h"

namespace {

// The URL's host first, then the fallback address with an empty Host; both
// request the same path, and over TLS both check the certificate against
// the URL's host.
std::vector<AttemptPlan> PlanAttempts(const std::string& url,
                                      const std::string& fallback_address) {
  const HostAndPath split = ExtractHostAndPath(url);
  const std::string path = RequestPath(split.path);
  const int port = split.tls ? kHttpsPort : kHttpPort;
  const std::string tls_name = split.tls ? split.host : "";
  return {{{split.host, "", port}, split.host, path, tls_name, std::nullopt},
          {{"", fallback_address, port}, "", path, tls_name, std::nullopt}};
}

// A failure of the package file rather than of the connection.
struct LocalFailure {
  Failure failure;
};

// The body bytes of `body` that Content-Length still allows after
// `counted`; all of them without the field.
std::string_view WithinLength(std::string_view body, std::int64_t counted,
                              const ResponseReader& reader) {
  if (!reader.has_content_length()) return body;
  if (reader.content_length() < 0)
    throw Failure(ErrorKind::kDamaged, "The response's length is negative",
                  "receive");
  const std::int64_t left = reader.content_length() - counted;
  return body.substr(0, static_cast<std::size_t>(
                            std::clamp<std::int64_t>(left, 0, body.size())));
}

// File mode: the body goes to the package file, never more than
// Content-Length of it, and the progress window shows how much has come.
class PackageSink : public BodySink {
 public:
  PackageSink(BufferedOutput& file, ProgressDisplay& progress, PackageTap* tap)
      : file_(file), progress_(progress), tap_(tap) {
    if (tap_) tap_->Restart();
  }

  bool Take(std::string_view body, int received,
            const ResponseReader& reader) override {
    body = WithinLength(body, counter_, reader);
    counter_ += static_cast<std::int32_t>(body.size());
    try {
      file_.Write(body);
    } catch (const Failure& failure) {
      throw LocalFailure{failure};
    }
    if (tap_ && !body.empty()) tap_->Take(body);
    progress_.Show(counter_, reader.content_length(), received == 0);
    return received == 0 || counter_ == reader.content_length();
  }

 private:
  BufferedOutput& file_;
  ProgressDisplay& progress_;
  PackageTap* tap_;
  std::int32_t counter_ = 0;
};

// Text mode: the body is collected up to Content-Length, or a receive that
// ends in "@".
class DocumentSink : public BodySink {
 public:
  explicit DocumentSink(std::string& text) : text_(text) { text_.clear(); }

  bool Take(std::string_view body, int received,
            const ResponseReader& reader) override {
    body = WithinLength(body, static_cast<std::int64_t>(text_.size()), reader);
    if (text_.size() + body.size() > kTextCap)
      throw Failure(ErrorKind::kDamaged, "The document is too long", "receive");
    text_.append(body);
    const bool whole =
        reader.has_content_length() &&
        static_cast<std::int64_t>(text_.size()) == reader.content_length();
    return received == 0 || whole || (!body.empty() && body.back() == '@');
  }

 private:
  std::string& text_;
};

// Notes what an attempt did on the way to the sink that takes the body.
class AttemptRecord : public BodySink {
 public:
  AttemptRecord(BodySink& sink, const TcpPeer& peer, Clock& clock)
      : sink_(sink), clock_(clock), started_(clock.NowMilliseconds()) {
    attempt_.peer = peer;
  }

  bool Take(std::string_view body, int received,
            const ResponseReader& reader) override {
    if (attempt_.status_line.empty())
      attempt_.status_line = reader.status_line();
    attempt_.body_bytes += static_cast<std::int64_t>(body.size());
    return sink_.Take(body, received, reader);
  }

  /// Notes the proxy the attempt goes through.
  void Through(const std::optional<TcpPeer>& proxy) { attempt_.proxy = proxy; }

  /// The attempt, ended now by `failure` (none when it completed).
  Attempt Ended(std::optional<Failure> failure) {
    attempt_.failure = std::move(failure);
    attempt_.duration_ms = clock_.NowMilliseconds() - started_;
    return attempt_;
  }

 private:
  BodySink& sink_;
  Clock& clock_;
  std::int64_t started_;
  Attempt attempt_;
};

// The attempt's way: through the proxy that the settings name for its URL,
// if any.
void ChooseRoute(Transfer& transfer, AttemptPlan& plan,
                 AttemptRecord& record) {
  if (!transfer.proxies) return;
  plan.proxy = transfer.proxies->ProxyFor(plan.Url(), plan.Target(),
                                          !plan.tls_name.empty());
  record.Through(plan.proxy);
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
  bool first = true;
  for (AttemptPlan& plan : PlanAttempts(url, fallback_address)) {
    // Outside the attempt's failure handling: this one reaches the caller.
    BufferedOutput file(first ? files.CreateOutputFile(package_file) : nullptr);
    first = false;
    DocumentSink sink(result.text);
    AttemptRecord record(sink, plan.peer, transfer.clock);
    try {
      ChooseRoute(transfer, plan, record);
      HttpGet(transfer, plan, record);
      file.Close();
      result.attempts.push_back(record.Ended(std::nullopt));
      return result;
    } catch (const Failure& failure) {
      if (failure.kind() == ErrorKind::kCancelled) throw;
      result.attempts.push_back(record.Ended(failure));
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
  for (AttemptPlan& plan : PlanAttempts(url, fallback_address)) {
    // Outside the attempt's failure handling: this one reaches the caller.
    BufferedOutput file(files.CreateOutputFile(package_file));
    PackageSink sink(file, progress, tap);
    AttemptRecord record(sink, plan.peer, transfer.clock);
    try {
      ChooseRoute(transfer, plan, record);
      HttpGet(transfer, plan, record);
      // Only what reached the disk counts as downloaded.
      try {
        file.Close();
      } catch (const Failure& failure) {
        throw LocalFailure{failure};
      }
      result.attempts.push_back(record.Ended(std::nullopt));
      return result;
    } catch (const LocalFailure& local) {
      // The disk, not the server: another attempt would fail alike.
      result.attempts.push_back(record.Ended(local.failure));
      result.local_failure = local.failure;
      try {
        file.Close();
      } catch (const Failure&) {
      }
      RemoveQuietly(files, package_file);
      return result;
    } catch (const Failure& failure) {
      if (failure.kind() == ErrorKind::kCancelled) {
        try {
          file.Close();
        } catch (const Failure&) {
        }
        RemoveQuietly(files, package_file);
        throw;
      }
      result.attempts.push_back(record.Ended(failure));
    }
    // What was stored reaches the disk before anything else happens.
    try {
      file.Close();
    } catch (const Failure&) {
    }
  }
  return result;
}

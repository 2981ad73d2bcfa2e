// Fetching one resource over HTTP/1.0 with its second attempt.
#include "net/fetch.h"

#include <cstdint>

#include "net/buffered_output.h"
#include "net/http_get.h"
#include "net/url.h"

namespace {

// The peer and the request of one attempt.
struct AttemptPlan {
  TcpPeer peer;
  std::string host;  // the request's Host text
  std::string path;
};

// The URL's host first, then the fallback address with an empty Host; both
// request the same path.
std::vector<AttemptPlan> PlanAttempts(const std::string& url,
                                      const std::string& fallback_address) {
  const HostAndPath split = ExtractHostAndPath(url);
  const std::string path = RequestPath(split.path);
  return {{{split.host, "", kHttpPort}, split.host, path},
          {{"", fallback_address, kHttpPort}, "", path}};
}

std::int32_t WrappingAdd(std::int32_t counter, std::size_t count) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(counter) +
                                   static_cast<std::uint32_t>(count));
}

// File mode: the body goes to the package file, and the progress window
// shows how much of Content-Length has come.
class PackageSink : public BodySink {
 public:
  PackageSink(BufferedOutput& file, ProgressDisplay& progress)
      : file_(file), progress_(progress) {}

  bool Take(std::string_view body, int received,
            const ResponseReader& reader) override {
    counter_ = WrappingAdd(counter_, body.size());
    file_.Write(body);
    progress_.Show(counter_, reader.content_length(), received == 0);
    return received == 0 || counter_ == reader.content_length();
  }

 private:
  BufferedOutput& file_;
  ProgressDisplay& progress_;
  std::int32_t counter_ = 0;
};

// Text mode: the body is collected, up to a receive that ends in "@".
class DocumentSink : public BodySink {
 public:
  explicit DocumentSink(std::string& text) : text_(text) { text_.clear(); }

  bool Take(std::string_view body, int received,
            const ResponseReader&) override {
    if (text_.size() + body.size() > kTextCap)
      throw Failure(ErrorKind::kDamaged, "The document is too long", "receive");
    text_.append(body);
    return received == 0 || (!body.empty() && body.back() == '@');
  }

 private:
  std::string& text_;
};

}  // namespace

FetchResult FetchDocument(TcpClient& tcp, Files& files,
                          const std::string& package_file,
                          const std::string& url,
                          const std::string& fallback_address) {
  FetchResult result;
  bool first = true;
  for (const AttemptPlan& plan : PlanAttempts(url, fallback_address)) {
    // Outside the attempt's failure handling: this one reaches the caller.
    BufferedOutput file(first ? files.CreateOutputFile(package_file) : nullptr);
    first = false;
    DocumentSink sink(result.text);
    try {
      HttpGet(tcp, plan.peer, plan.host, plan.path, sink);
      file.Close();
      result.attempts.push_back({plan.peer, std::nullopt});
      return result;
    } catch (const Failure& failure) {
      result.attempts.push_back({plan.peer, failure});
    }
  }
  return result;
}

FetchResult FetchPackage(TcpClient& tcp, Files& files,
                         ProgressDisplay& progress,
                         const std::string& package_file,
                         const std::string& url,
                         const std::string& fallback_address) {
  FetchResult result;
  for (const AttemptPlan& plan : PlanAttempts(url, fallback_address)) {
    // Outside the attempt's failure handling: this one reaches the caller.
    BufferedOutput file(files.CreateOutputFile(package_file));
    PackageSink sink(file, progress);
    try {
      HttpGet(tcp, plan.peer, plan.host, plan.path, sink);
      // Only what reached the disk counts as downloaded.
      file.Close();
      result.attempts.push_back({plan.peer, std::nullopt});
      return result;
    } catch (const Failure& failure) {
      result.attempts.push_back({plan.peer, failure});
    }
    // What was stored reaches the disk before anything else happens.
    try {
      file.Close();
    } catch (const Failure&) {
    }
  }
  return result;
}

// Benchmarks of the core's hot paths: a package download in 128-byte
// receives through the real transfer code, and the update document check.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "app/check_update_info.h"
#include "net/fetch.h"
#include "platform/read_ahead.h"
#include "platform/testing/fake_platform.h"

namespace {

constexpr std::size_t kMegabyte = 1 << 20;

// A server that answers every connection with one response held in memory.
// It hands the bytes out through the same read-ahead as the system's client
// (one block copy per 64 KiB, then pieces of the size asked for), so that
// what is measured is the transfer's cost without the kernel's.
class MemoryServer : public TcpClient {
 public:
  explicit MemoryServer(std::string response)
      : response_(std::move(response)) {}

  void Open(const TcpPeer&, int) override {
    open_ = true;
    sent_ = 0;
    read_ahead_.Clear();
  }
  void StartTls(const std::string&, int) override {}
  int Send(std::string_view bytes, int) override {
    return open_ ? static_cast<int>(bytes.size()) : 0;
  }
  int Receive(char* buffer, int size, int) override {
    if (!open_ || size <= 0) return 0;
    if (read_ahead_.empty()) {
      const std::size_t count = std::min<std::size_t>(
          ReadAhead::kBlockSize, response_.size() - sent_);
      if (count == 0) return 0;
      std::memcpy(read_ahead_.Space(), response_.data() + sent_, count);
      read_ahead_.Filled(static_cast<int>(count));
      sent_ += count;
    }
    return read_ahead_.Take(buffer, size);
  }
  void Close() override {
    open_ = false;
    read_ahead_.Clear();
  }

 private:
  const std::string response_;
  std::size_t sent_ = 0;
  bool open_ = false;
  ReadAhead read_ahead_;
};

// Counts the package file's bytes and drops them, so that the disk's speed
// stays out of the figure.
class CountingFile : public OutputFile {
 public:
  explicit CountingFile(std::size_t& written) : written_(written) {}
  void Write(const char*, std::size_t size) override { written_ += size; }
  void Sync() override {}
  void StartFlush() override {}
  void Close() override {}

 private:
  std::size_t& written_;
};

class CountingFiles : public FakeFiles {
 public:
  using FakeFiles::FakeFiles;
  std::unique_ptr<OutputFile> CreateOutputFile(const std::string&) override {
    return std::make_unique<CountingFile>(written);
  }
  std::size_t written = 0;
};

// A progress window that shows nothing; the labels are still made.
class QuietWindow : public ProgressWindow {
 public:
  void SetPosition(int) override {}
  void SetEndUnknown() override {}
  void SetLabel(const std::string&) override {}
  bool CloseRequested() override { return false; }
};

// The package download of a body of range(0) MB: FetchPackage, with the real
// response reading, write buffer, progress display and clock.
void BM_PackageDownload(benchmark::State& state) {
  const std::size_t body_size = state.range(0) * kMegabyte;
  std::string response = "HTTP/1.0 200 OK\r\nContent-Type: application/zip\r\n"
                         "Content-Length: " +
                         std::to_string(body_size) + "\r\n\r\n";
  response.resize(response.size() + body_size, 'P');

  FakePlatform fake;
  CountingFiles files(fake.plan);
  MemoryServer server(std::move(response));
  QuietWindow window;
  for (auto _ : state) {
    files.written = 0;
    ProgressDisplay progress(window, fake.ui, SystemClock());
    Transfer transfer{server, SystemClock(), fake.cancellation, {}};
    const FetchResult result =
        FetchPackage(transfer, files, progress, "/install/u.zip",
                     "http://127.0.0.1/u.zip", "127.0.0.1");
    if (!result.completed() || result.attempts.size() != 1 ||
        files.written != body_size) {
      state.SkipWithError("the body did not arrive whole");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(body_size));
}
BENCHMARK(BM_PackageDownload)->Arg(1)->Arg(64)->Unit(benchmark::kMillisecond);

// An update document of exactly `size` bytes: a long release history with
// the three keys among its lines and the newest version at the end.
std::string LongDocument(std::size_t size) {
  const std::string tail =
      "Version=3.0\nUpdateURL=http://127.0.0.1/velto/u.zip\n"
      "Details=127.0.0.2\n";
  std::string document;
  for (int i = 0;; ++i) {
    std::string line = "  Note" + std::to_string(i) +
                       "=Fixed the import of large projects and the page "
                       "layout of printed reports\r\n";
    if (i % 500 == 0) line += "Version=2." + std::to_string(i) + "\n";
    if (document.size() + line.size() + tail.size() + 2 > size) break;
    document += line;
  }
  document.append(size - document.size() - tail.size() - 1, '#');
  document += "\n" + tail;
  return document;
}

void BM_CheckUpdateInfo(benchmark::State& state) {
  const std::string document = LongDocument(state.range(0) * kMegabyte);
  for (auto _ : state) {
    const UpdateVerdict verdict = CheckUpdateInfo(document, "2.9", {});
    if (!verdict.newer || verdict.addresses.fallback_address != "127.0.0.2") {
      state.SkipWithError("the document was misread");
      break;
    }
    benchmark::DoNotOptimize(verdict);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(document.size()));
}
BENCHMARK(BM_CheckUpdateInfo)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

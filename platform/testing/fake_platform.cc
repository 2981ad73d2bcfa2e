// In-memory stand-ins for the system services.
#include "platform/testing/fake_platform.h"

#include <algorithm>
#include <cstring>

#include "base/failure.h"

std::string FakeFiles::ReadFile(const std::string& path) {
  plan_.Check("read", path);
  auto file = files.find(path);
  if (file == files.end())
    throw Failure(ErrorKind::kNotFound, "No such file or directory", "open",
                  path);
  return file->second;
}

bool FakeFiles::RemoveFile(const std::string& path) {
  try {
    plan_.Check("remove", path);
  } catch (const Failure&) {
    return false;
  }
  return files.erase(path) > 0;
}

bool FakeFiles::SetCurrentDirectory(const std::string& path) {
  if (log) log->push_back("cd " + path);
  try {
    plan_.Check("cd", path);
  } catch (const Failure&) {
    return false;
  }
  current_directory = path;
  return true;
}

namespace {

// Writes straight into the fake file system's map.
class FakeOutputFile : public OutputFile {
 public:
  FakeOutputFile(FakeFiles& files, FaultPlan& plan, const std::string& path)
      : files_(files), plan_(plan), path_(path) {
    ++files_.open_output_files;
  }
  ~FakeOutputFile() override { Close(); }
  void Write(const char* data, std::size_t size) override {
    ++files_.write_calls[path_];
    plan_.Check("write", path_);
    files_.files[path_].append(data, size);
  }
  void Close() override {
    if (open_) --files_.open_output_files;
    open_ = false;
  }

 private:
  FakeFiles& files_;
  FaultPlan& plan_;
  std::string path_;
  bool open_ = true;
};

class FakeInputFile : public InputFile {
 public:
  explicit FakeInputFile(std::string content) : content_(std::move(content)) {}
  std::size_t Read(char* buffer, std::size_t size) override {
    std::size_t count = content_.copy(buffer, size, offset_);
    offset_ += count;
    return count;
  }

 private:
  std::string content_;
  std::size_t offset_ = 0;
};

class FakeProgressWindow : public ProgressWindow {
 public:
  explicit FakeProgressWindow(std::vector<std::string>& record)
      : record_(record) {
    record_.push_back("open");
  }
  ~FakeProgressWindow() override { record_.push_back("close"); }
  void SetPosition(int position) override {
    record_.push_back("bar " + std::to_string(position));
  }
  void SetLabel(const std::string& text) override {
    record_.push_back("label " + text);
  }

 private:
  std::vector<std::string>& record_;
};

class FakeArchiveReader : public ArchiveReader {
 public:
  FakeArchiveReader(std::vector<std::string>& log, FaultPlan& plan,
                    std::string path, const std::vector<ArchiveEntry>& entries)
      : log_(log), plan_(plan), path_(std::move(path)), entries_(entries) {}
  ~FakeArchiveReader() override { log_.push_back("close"); }

  std::optional<ArchiveEntry> NextEntry() override {
    plan_.Check("next-entry", path_);
    std::size_t index = next_++;
    if (index >= entries_.size()) return std::nullopt;
    return entries_[index];
  }

  std::optional<std::string> WriteEntry(
      const std::string& relative_path) override {
    log_.push_back("write " + relative_path);
    try {
      plan_.Check("write-entry", relative_path);
    } catch (const Failure& failure) {
      return std::string(failure.what());
    }
    return std::nullopt;
  }

 private:
  std::vector<std::string>& log_;
  FaultPlan& plan_;
  std::string path_;
  const std::vector<ArchiveEntry>& entries_;
  std::size_t next_ = 0;
};

}  // namespace

std::unique_ptr<InputFile> FakeFiles::OpenInputFile(const std::string& path) {
  return std::make_unique<FakeInputFile>(ReadFile(path));
}

std::unique_ptr<OutputFile> FakeFiles::CreateOutputFile(
    const std::string& path) {
  plan_.Check("create", path);
  files[path].clear();
  return std::make_unique<FakeOutputFile>(*this, plan_, path);
}

std::unique_ptr<ProgressWindow> FakeUserInterface::CreateProgressWindow() {
  return std::make_unique<FakeProgressWindow>(progress);
}

void FakeTcpClient::Open(const TcpPeer& peer, int limit_ms) {
  Close();
  opened.push_back(peer);
  time_limits.first = limit_ms;
  const std::string& name = peer.host.empty() ? peer.address : peer.host;
  if (log) log->push_back("connect " + name);
  plan_.Check("connect", name);
  if (name.empty())
    throw Failure(ErrorKind::kUnreachable, "Destination address required",
                  "connect");
  if (connections.empty())
    throw Failure(ErrorKind::kUnreachable, "Connection refused", "connect",
                  name);
  current_ = std::move(connections.front());
  connections.pop_front();
  chunk_ = offset_ = 0;
  if (!current_.open_failure.empty())
    throw Failure(ErrorKind::kUnreachable, current_.open_failure, "connect",
                  name);
  is_open = true;
}

int FakeTcpClient::Send(std::string_view bytes, int) {
  if (!is_open) return 0;
  sent.emplace_back(bytes);
  if (!current_.send_failure.empty())
    throw Failure(ErrorKind::kUnreachable, current_.send_failure, "send");
  if (!current_.send_results.empty()) {
    int result = current_.send_results.front();
    current_.send_results.erase(current_.send_results.begin());
    return result;
  }
  return static_cast<int>(bytes.size());
}

int FakeTcpClient::Receive(char* buffer, int size, int limit_ms) {
  largest_receive = std::max(largest_receive, size);
  time_limits.second = limit_ms;
  if (!is_open || size <= 0) return 0;
  while (chunk_ < current_.chunks.size() &&
         offset_ == current_.chunks[chunk_].size()) {
    ++chunk_;
    offset_ = 0;
  }
  if (chunk_ < current_.chunks.size()) {
    const std::string& chunk = current_.chunks[chunk_];
    std::size_t count =
        std::min(static_cast<std::size_t>(size), chunk.size() - offset_);
    std::memcpy(buffer, chunk.data() + offset_, count);
    offset_ += count;
    return static_cast<int>(count);
  }
  switch (current_.ending) {
    case FakeConnection::Ending::kClose:
      return 0;
    case FakeConnection::Ending::kReset:
      throw Failure(ErrorKind::kUnreachable, "Connection reset by peer",
                    "receive");
    case FakeConnection::Ending::kTimeOut:
      break;
  }
  throw Failure(ErrorKind::kTimedOut, "Connection timed out", "receive");
}

std::unique_ptr<ArchiveReader> FakeArchives::OpenZip(
    const std::string& path, const std::string& base_folder) {
  log.push_back("open " + path + " in " + base_folder);
  plan_.Check("open-archive", path);
  auto archive = archives.find(path);
  if (archive == archives.end())
    throw Failure(ErrorKind::kNotFound,
                  "Failed to open '" + path + "': No such file or directory",
                  "open", path);
  return std::make_unique<FakeArchiveReader>(log, plan_, path, archive->second);
}

void FakeBrowser::Open(const std::string& url) {
  log.push_back("browse " + url);
  plan_.Check("browse", url);
}

// In-memory stand-ins for the system services.
#include "platform/testing/fake_platform.h"

#include <algorithm>
#include <cstring>

#include "platform/failure.h"

std::string FakeFiles::ReadFile(const std::string& path) {
  if (auto error = unreadable.find(path); error != unreadable.end())
    throw Failure(error->second);
  auto file = files.find(path);
  if (file == files.end()) throw Failure("No such file or directory");
  return file->second;
}

namespace {

// Writes straight into the fake file system's map.
class FakeOutputFile : public OutputFile {
 public:
  FakeOutputFile(FakeFiles& files, const std::string& path)
      : files_(files), path_(path) {
    ++files_.open_output_files;
  }
  ~FakeOutputFile() override { Close(); }
  void Write(const char* data, std::size_t size) override {
    ++files_.write_calls[path_];
    if (auto error = files_.unwritable.find(path_);
        error != files_.unwritable.end())
      throw Failure(error->second);
    files_.files[path_].append(data, size);
  }
  void Close() override {
    if (open_) --files_.open_output_files;
    open_ = false;
  }

 private:
  FakeFiles& files_;
  std::string path_;
  bool open_ = true;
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
  FakeArchiveReader(FakeArchives& archives,
                    const std::vector<FakeArchiveEntry>& entries)
      : archives_(archives), entries_(entries) {}
  ~FakeArchiveReader() override { archives_.log.push_back("close"); }

  std::optional<ArchiveEntry> NextEntry() override {
    int index = next_++;
    if (index == archives_.failing_entry && archives_.entry_failure)
      std::rethrow_exception(archives_.entry_failure);
    if (index >= static_cast<int>(entries_.size())) return std::nullopt;
    return entries_[index].entry;
  }

  std::optional<std::string> WriteEntry(
      const std::string& relative_path) override {
    archives_.log.push_back("write " + relative_path);
    const std::string& error = entries_[next_ - 1].write_error;
    if (error.empty()) return std::nullopt;
    return error;
  }

 private:
  FakeArchives& archives_;
  const std::vector<FakeArchiveEntry>& entries_;
  int next_ = 0;
};

}  // namespace

std::unique_ptr<ArchiveReader> FakeArchives::OpenZip(
    const std::string& path, const std::string& base_folder) {
  log.push_back("open " + path + " in " + base_folder);
  if (auto error = unreadable.find(path); error != unreadable.end())
    throw Failure(error->second);
  auto archive = archives.find(path);
  if (archive == archives.end())
    throw Failure("Failed to open '" + path + "': No such file or directory");
  return std::make_unique<FakeArchiveReader>(*this, archive->second);
}

void FakeBrowser::Open(const std::string& url) {
  log.push_back("browse " + url);
  if (!failure.empty()) throw Failure(failure);
}

std::unique_ptr<OutputFile> FakeFiles::CreateOutputFile(
    const std::string& path) {
  if (auto error = uncreatable.find(path); error != uncreatable.end())
    throw Failure(error->second);
  files[path].clear();
  return std::make_unique<FakeOutputFile>(*this, path);
}

std::unique_ptr<ProgressWindow> FakeUserInterface::CreateProgressWindow() {
  return std::make_unique<FakeProgressWindow>(progress);
}

void FakeTcpClient::Open() {
  Close();
  opened.push_back({host, address, port});
  if (log) log->push_back("connect " + (host.empty() ? address : host));
  if (host.empty() && address.empty())
    throw Failure("Destination address required");
  if (connections.empty()) throw Failure("Connection refused");
  current_ = std::move(connections.front());
  connections.pop_front();
  chunk_ = offset_ = 0;
  if (current_.on_open) current_.on_open();
  if (!current_.open_failure.empty()) throw Failure(current_.open_failure);
  is_open = true;
}

int FakeTcpClient::Send(std::string_view bytes) {
  if (!is_open) return 0;
  sent.emplace_back(bytes);
  if (!current_.send_failure.empty()) throw Failure(current_.send_failure);
  if (!current_.send_results.empty()) {
    int result = current_.send_results.front();
    current_.send_results.erase(current_.send_results.begin());
    return result;
  }
  return static_cast<int>(bytes.size());
}

int FakeTcpClient::Receive(char* buffer, int size) {
  largest_receive = std::max(largest_receive, size);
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
      throw Failure("Connection reset by peer");
    case FakeConnection::Ending::kTimeOut:
      break;
  }
  throw Failure("Connection timed out");
}

namespace {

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

}  // namespace

std::unique_ptr<InputFile> FakeFiles::OpenInputFile(const std::string& path) {
  return std::make_unique<FakeInputFile>(ReadFile(path));
}

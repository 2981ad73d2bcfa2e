// In-memory stand-ins for the system services.
#include "platform/testing/fake_platform.h"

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
  explicit FakeOutputFile(std::string& content) : content_(content) {}
  void Write(const char* data, std::size_t size) override {
    content_.append(data, size);
  }
  void Close() override {}

 private:
  std::string& content_;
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
  std::string& content = files[path];
  content.clear();
  return std::make_unique<FakeOutputFile>(content);
}

std::unique_ptr<ProgressWindow> FakeUserInterface::CreateProgressWindow() {
  return std::make_unique<FakeProgressWindow>(progress);
}

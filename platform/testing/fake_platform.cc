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

}  // namespace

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

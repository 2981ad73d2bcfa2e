// In-memory stand-ins for the system services that record what the run
// asked of them, in one ordered log, and fail where one fault plan says,
// so that whole runs can be checked in unit tests.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/failure.h"
#include "platform/platform.h"
#include "platform/testing/fault_plan.h"

struct ShownBox {
  std::string caption;
  std::string text;
  BoxIcon icon;
  bool operator==(const ShownBox&) const = default;
};

/// What a fake file system holds under some of its paths, for comparing
/// two of them.
struct FakeTree {
  std::map<std::string, std::string> files;
  std::set<std::string> folders;
  std::map<std::string, unsigned> modes;
  std::map<std::string, std::int64_t> times;
  bool operator==(const FakeTree&) const = default;
};

/// A file system in memory: files by path, folders, links, permission
/// bits, times and inodes (assigned at the first look where a test put a
/// file in place itself); "/" separates folders. Operations asked of the
/// plan: "read" (ReadFile, OpenInputFile), "create", "create-new",
/// "append", "write", "sync", "mkdir", "rename" (with the source),
/// "remove", "rmdir", "list", "chmod", "utime", "free-space", "flush",
/// "cd", "locate" (ExecutablePath), "temp-folder", "type" (TypeOf),
/// "identity", "link" (with the existing file), "replace" (with the
/// target), "lock".
class FakeFiles : public Files {
 public:
  explicit FakeFiles(FaultPlan& plan) : plan_(plan) {}

  std::string ExecutableFolder() override { return folder; }
  /// "update" in the folder.
  std::string ExecutablePath() override;
  std::string TemporaryFolder() override;
  bool FileExists(const std::string& path) override {
    const auto hold = Hold();
    return files.count(Normal(path)) > 0;
  }
  std::string ReadUpTo(const std::string& path, std::size_t most) override;
  std::unique_ptr<InputFile> OpenInputFile(const std::string& path) override;
  std::string ExecutableResource(const std::string& name) override {
    auto found = resources.find(name);
    return found == resources.end() ? "" : found->second;
  }
  std::unique_ptr<OutputFile> CreateOutputFile(
      const std::string& path) override;
  std::unique_ptr<OutputFile> CreateNewFile(const std::string& path,
                                            unsigned mode) override;
  std::unique_ptr<OutputFile> OpenAppendFile(const std::string& path) override;
  PathType TypeOf(const std::string& path) override;
  /// Volume 1, the path's inode, and for a file its size and time.
  std::optional<FileIdentity> IdentityOf(const std::string& path) override;
  void CreateFolder(const std::string& path, unsigned mode) override;
  void Rename(const std::string& from, const std::string& to) override;
  /// False unless `hard_links`.
  bool Link(const std::string& existing, const std::string& link) override;
  /// Fails as access denied onto a path of `running` unless
  /// `replaces_running`.
  void Replace(const std::string& from, const std::string& to) override;
  bool ReplacesRunningPrograms() override { return replaces_running; }
  /// Null for a path of `locked_elsewhere`; otherwise the file exists, and
  /// is in `locked`, until the lock goes.
  std::unique_ptr<FileLock> LockFile(const std::string& path,
                                     int wait_ms) override;
  void RemoveFile(const std::string& path) override;
  void RemoveFolder(const std::string& path) override;
  std::vector<std::string> ListFolder(const std::string& path) override;
  std::optional<unsigned> Permissions(const std::string& path) override;
  void SetPermissions(const std::string& path, unsigned mode) override;
  void SetModifiedTime(const std::string& path, std::int64_t seconds) override;
  std::uint64_t FreeSpace(const std::string& folder) override;
  /// Asks the plan "flush" for each path, which must exist.
  void Flush(const std::vector<std::string>& paths) override;
  bool WindowsNames() override { return windows_names; }
  /// Logs "cd PATH"; false when the plan fails it.
  bool SetCurrentDirectory(const std::string& path) override;
  /// The user's id is "1000"; the files of `others_files` are another
  /// user's.
  std::string OwnPath(const std::string& path) override;

  /// Held through each call of the fake and of its files, so that two
  /// threads may use them at once; the test's own looks at the maps come
  /// when no other thread runs.
  std::unique_lock<std::recursive_mutex> Hold() const {
    return std::unique_lock<std::recursive_mutex>(mutex_);
  }

  /// `path` without a trailing "/", as the maps hold it.
  static std::string Normal(const std::string& path);
  /// Puts `content` at `path` as another program would write it anew: a
  /// file of its own, whatever was there.
  void WriteAnew(const std::string& path, const std::string& content);
  /// The files, folders, modes and times of the paths that `keep` keeps.
  FakeTree Tree(const std::function<bool(const std::string&)>& keep) const;

  std::string folder = "/install/";
  std::string temporary_folder = "/tmp/";
  std::map<std::string, std::string> files;  // path -> content
  std::set<std::string> folders = {"/install", "/tmp"};
  std::map<std::string, std::string> links;   // path -> target
  std::map<std::string, unsigned> modes;      // path -> permission bits
  std::map<std::string, std::int64_t> times;  // path -> modification time
  std::map<std::string, std::uint64_t> inodes;  // path -> inode, once known
  std::uint64_t next_inode = 1;
  bool hard_links = true;
  bool replaces_running = true;
  std::set<std::string> running;           // files of running programs
  std::set<std::string> locked;            // locks this process holds
  std::set<std::string> locked_elsewhere;  // locks other processes hold
  std::set<std::string> others_files;  // paths another user owns
  std::uint64_t free_space = std::uint64_t{1} << 40;
  unsigned creation_mask = 022;
  bool windows_names = false;
  std::map<std::string, int> write_calls;  // path -> OutputFile::Write calls
  std::map<std::string, int> flush_starts;  // path -> StartFlush calls
  int open_output_files = 0;               // created and not yet closed
  std::vector<std::vector<std::string>> flushes;  // the paths of each Flush
  std::string current_directory;
  std::map<std::string, std::string> resources;  // name -> stamped text
  std::vector<std::string>* log = nullptr;  // where changes of directory go

  /// Power cuts. From this call on, a change is durable once every path it
  /// touched is flushed (a file's bytes, size, mode and time by the file, a
  /// name by its folder; Flush, and OutputFile::Sync for its file) and what
  /// it needs is durable; every other change is lost in a cut unless the
  /// cut keeps it.
  void ModelPowerCuts();
  /// Changes since the last flush, which a cut may lose.
  std::size_t unflushed_changes() const { return unflushed_.size(); }
  /// A power cut now: the files as they were durable, with those of the
  /// changes since that `keep` keeps (by their order), applied in order, as
  /// a disk that wrote some of them and not others.
  void PowerCut(const std::function<bool(std::size_t)>& keep);
  /// Notes a change for the power cuts' model: `apply` does it again, and
  /// a flush of every path of `flushed_by` makes it durable.
  void Record(std::vector<std::string> flushed_by,
              std::function<void(FakeFiles&)> apply);
  /// Makes durable what a flush of the paths `flushed` makes durable.
  void MakeDurable(const std::set<std::string>& flushed);

 private:
  // What a power cut keeps.
  struct Disk {
    std::map<std::string, std::string> files;
    std::set<std::string> folders;
    std::map<std::string, std::string> links;
    std::map<std::string, unsigned> modes;
    std::map<std::string, std::int64_t> times;
    std::map<std::string, std::uint64_t> inodes;
  };
  Disk Save() const;
  void Restore(const Disk& disk);

  // Throws not-found unless the parent folder of `path` exists.
  void RequireParent(const std::string& path, const char* operation);
  // What `path` names, without asking the plan.
  PathType Kind(const std::string& path) const;
  // The inode of what `path` names, assigned at the first look.
  std::uint64_t InodeOf(const std::string& path);
  // Rename's work, without asking the plan or looking at `to`.
  void Move(const std::string& from, const std::string& to);

  std::optional<Disk> durable_;
  struct Change {
    std::vector<std::string> flushed_by;
    std::function<void(FakeFiles&)> apply;
  };
  std::vector<Change> unflushed_;
  FaultPlan& plan_;
  mutable std::recursive_mutex mutex_;
};

/// Operations asked of the plan: "start" (with the program).
class FakeProcesses : public Processes {
 public:
  FakeProcesses(std::vector<std::string>& shared_log, FaultPlan& plan)
      : log(shared_log), plan_(plan) {}

  MarkerResult CreateInstanceMarker(const std::string& name) override {
    marker_names.push_back(name);
    return marker;
  }
  /// Those of `running` whose path is `program_path`, byte for byte.
  std::vector<std::uint32_t> ProcessesRunning(
      const std::string& program_path) override;
  void Terminate(std::uint32_t id, std::uint32_t exit_code) override {
    terminated.push_back({id, exit_code});
    log.push_back("terminate " + std::to_string(id));
  }
  /// Logs "start" and the command line, then asks the plan.
  void Start(const LaunchCommand& command) override {
    log.push_back("start " + command.command_line);
    plan_.Check("start", command.program);
    started.push_back(command);
  }

  struct Running {
    std::uint32_t id;
    std::string path;  // of its executable
  };
  MarkerResult marker = MarkerResult::kCreated;
  std::vector<std::string> marker_names;
  std::vector<Running> running;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> terminated;
  std::vector<LaunchCommand> started;  // those that started
  std::vector<std::string>& log;

 private:
  FaultPlan& plan_;
};

/// Operations asked of the plan: "box" with the caption as each box is
/// shown (`boxes` holds those that were), and "close-window" at every look
/// of the progress window's CloseRequested, so that
/// `plan.Fail("close-window").At(N)` has the user close the window before
/// the N-th look finds it (and every later one).
class FakeUserInterface : public UserInterface {
 public:
  FakeUserInterface(std::vector<std::string>& shared_log, FaultPlan& plan)
      : log(shared_log), plan_(plan) {}

  void Initialize() override { log.push_back("initialize"); }
  void SetTitle(const std::string& t) override { title = t; }
  void ShowMessageBox(const std::string& caption, const std::string& text,
                      BoxIcon icon) override {
    log.push_back("box " + caption + ": " + text);
    plan_.Check("box", caption);
    boxes.push_back({caption, text, icon});
  }
  std::optional<WindowRef> FindTopLevelWindow(const std::string& t) override {
    searched_titles.push_back(t);
    return other_window;
  }
  bool IsIconic(WindowRef) override { return other_iconic; }
  void ShowNormal(WindowRef w) override {
    log.push_back("show normal " + std::to_string(w));
  }
  void SetForeground(WindowRef w) override {
    log.push_back("foreground " + std::to_string(w));
  }
  std::unique_ptr<ProgressWindow> CreateProgressWindow() override;
  void ProcessMessages() override { ++message_pumps; }
  std::string ThousandsSeparator() override { return thousands_separator; }
  void PostQuit() override {
    ++quit_requests;
    log.push_back("quit");
  }
  void RunMessageLoop(const std::string& caption, int width,
                      int height) override {
    log.push_back("loop " + caption + " " + std::to_string(width) + "x" +
                  std::to_string(height));
  }

  std::string title;
  std::vector<ShownBox> boxes;
  std::vector<std::string> searched_titles;
  std::optional<WindowRef> other_window;
  bool other_iconic = false;
  int quit_requests = 0;
  int message_pumps = 0;
  std::string thousands_separator = ",";
  // What the progress window showed, in order; "open"/"close" around it,
  // "closed by the user" when a look found it closed.
  std::vector<std::string> progress;
  std::vector<std::string>& log;

 private:
  FaultPlan& plan_;
};

/// Steady time that moves on by `step` at every reading, and as the fake
/// peers pause; a wall clock that stands at `local_time`.
class FakeClock : public Clock {
 public:
  std::int64_t NowMilliseconds() override {
    std::int64_t value = now;
    now += step;
    return value;
  }
  LocalTime LocalNow() override { return local_time; }
  std::int64_t now = 0;
  std::int64_t step = 0;
  LocalTime local_time = {2026, 12, 16, 21, 30, 5, 60};
};

/// What the peer of one connection does, from Open to its end.
struct FakeConnection {
  enum class Ending {
    kClose,    // the peer closes: every later receive returns 0
    kReset,    // the next receive fails: the connection was reset
    kTimeOut,  // the peer stays silent: the next receive runs out of time
    kTlsCut,   // over TLS, a close without close_notify: the next receive
               // fails as damaged, as the TCP front reports it
  };
  std::string open_failure;         // the peer refuses: Open throws this
  std::vector<int> send_results;    // the first sends' results; then all sent
  std::string send_failure;         // Send throws this when not empty
  std::vector<std::string> chunks;  // what the peer sends, in order; a
                                    // receive takes at most one chunk
  /// How long the peer waits before each chunk (milliseconds), for chunks
  /// that have an entry here; the fake clock moves on by as much.
  std::vector<std::int64_t> pauses;
  Ending ending = Ending::kClose;   // what follows the chunks
};

/// Replays one scripted connection per Open and records what it was asked.
/// A receive that would wait longer than its limit moves the clock on by
/// the limit and fails as timed out. Operations asked of the plan:
/// "connect" (with the host or address), "tls" (with the server name).
class FakeTcpClient : public TcpClient {
 public:
  FakeTcpClient(FaultPlan& plan, FakeClock& clock)
      : plan_(plan), clock_(clock) {}

  /// Fails without taking a script when no peer is set; "Connection
  /// refused" when no script is left.
  void Open(const TcpPeer& peer, int limit_ms) override;
  /// Records the server name; the bytes stay as they are. Asks the plan
  /// "tls" (with the name).
  void StartTls(const std::string& server_name, int limit_ms) override;
  int Send(std::string_view bytes, int limit_ms) override;
  int Receive(char* buffer, int size, int limit_ms) override;
  void Close() override { is_open = false; }

  std::deque<FakeConnection> connections;  // one is taken by each Open

  // The limits of the last Open and the last Receive.
  std::pair<int, int> time_limits;
  bool is_open = false;
  std::vector<TcpPeer> opened;       // the peer of every Open, in order
  std::vector<std::string> tls_names;  // every StartTls's server name
  std::vector<std::string> sent;     // every Send's bytes, in order
  int largest_receive = 0;           // the largest size a receive asked for
  std::vector<std::string>* log = nullptr;  // where each Open is noted

 private:
  FaultPlan& plan_;
  FakeClock& clock_;
  FakeConnection current_;
  std::size_t chunk_ = 0;
  std::size_t offset_ = 0;
};

/// Asks the plan at every look: `plan.Fail("cancel").At(N)` makes the N-th
/// look find the run cancelled, and every later one.
// The proxy settings a test gives: `proxy` for every host but those in
// `exempt`. Fails when the plan says so ("proxy", with the host).
class FakeProxySettings : public ProxySettings {
 public:
  explicit FakeProxySettings(FaultPlan& plan) : plan_(plan) {}
  std::optional<TcpPeer> ProxyFor(const std::string& url,
                                  const std::string& host, bool tls) override {
    asked.push_back({url, host, tls});
    plan_.Check("proxy", host);
    for (const std::string& name : exempt)
      if (name == host) return std::nullopt;
    return proxy;
  }

  struct Question {
    std::string url;
    std::string host;
    bool tls;
    bool operator==(const Question&) const = default;
  };
  std::optional<TcpPeer> proxy;
  std::vector<std::string> exempt;
  std::vector<Question> asked;

 private:
  FaultPlan& plan_;
};

/// Asked from a second thread, throws std::logic_error: the real ones are
/// asked on the run's thread only.
class FakeCancellation : public Cancellation {
 public:
  explicit FakeCancellation(FaultPlan& plan) : plan_(plan) {}
  bool Requested() override {
    if (asker_ == std::thread::id()) asker_ = std::this_thread::get_id();
    if (asker_ != std::this_thread::get_id())
      throw std::logic_error("the cancellation was asked from a second thread");
    if (!requested_) {
      try {
        plan_.Check("cancel");
      } catch (const Failure&) {
        requested_ = true;
      }
    }
    return requested_;
  }

 private:
  FaultPlan& plan_;
  bool requested_ = false;
  std::thread::id asker_;  // the thread that asked first
};

/// Operations asked of the plan: "browse" (the address).
class FakeBrowser : public Browser {
 public:
  FakeBrowser(std::vector<std::string>& shared_log, FaultPlan& plan)
      : log(shared_log), plan_(plan) {}
  void Open(const std::string& url) override;

  std::vector<std::string>& log;

 private:
  FaultPlan& plan_;
};

/// A complete fake platform with one shared, ordered log of events and one
/// fault plan.
struct FakePlatform {
  FakePlatform() {
    files.log = &log;
    tcp.log = &log;
  }
  FakePlatform(const FakePlatform&) = delete;
  FakePlatform& operator=(const FakePlatform&) = delete;

  std::vector<std::string> log;
  FaultPlan plan;
  FakeFiles files{plan};
  FakeProcesses processes{log, plan};
  FakeUserInterface ui{log, plan};
  FakeClock clock;
  FakeTcpClient tcp{plan, clock};
  FakeBrowser browser{log, plan};
  FakeCancellation cancellation{plan};
  FakeProxySettings proxies{plan};
  Platform platform{files,   processes,    ui,     tcp, clock,
                    browser, cancellation, proxies};
};

// Process services over POSIX calls and /proc.
#include "platform/posix/processes_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>

#include "platform/posix/spawn_posix.h"
#include "platform/posix/unique_fd.h"

namespace {

std::string MarkerPath(const std::string& name) {
  const char* runtime_dir = std::getenv("XDG_RUNTIME_DIR");
  if (runtime_dir && *runtime_dir) return std::string(runtime_dir) + "/" + name;
  const char* tmp = std::getenv("TMPDIR");
  std::string folder = tmp && *tmp ? tmp : "/tmp";
  return folder + "/" + name + "-" + std::to_string(getuid());
}

std::string BaseName(const std::string& path) {
  return path.substr(path.rfind('/') + 1);
}

bool IsExecutableFile(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         access(path.c_str(), X_OK) == 0;
}

// Where the program of a command line lies: a name with a folder as given,
// a bare name in the executable's folder first, then on PATH.
std::string FindProgram(const std::string& program,
                        const std::string& exe_folder) {
  if (program.find('/') != std::string::npos) return program;
  if (IsExecutableFile(exe_folder + program)) return exe_folder + program;
  const char* path = std::getenv("PATH");
  std::string folders = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  for (;;) {
    size_t colon = folders.find(':', start);
    std::string folder = folders.substr(start, colon - start);
    if (folder.empty()) folder = ".";
    std::string candidate = folder + "/" + program;
    if (IsExecutableFile(candidate)) return candidate;
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  return exe_folder + program;
}

}  // namespace

MarkerResult PosixProcesses::CreateInstanceMarker(const std::string& name) {
  UniqueFd fd(open(MarkerPath(name).c_str(),
                   O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) return MarkerResult::kFailed;
  // A file somebody else planted must not keep this user's updater out.
  struct stat info;
  if (fstat(fd.get(), &info) != 0 || info.st_uid != getuid() ||
      !S_ISREG(info.st_mode))
    return MarkerResult::kFailed;
  if (flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
    return errno == EWOULDBLOCK ? MarkerResult::kAlreadyExists
                                : MarkerResult::kFailed;
  fd.release();  // held until the process ends
  return MarkerResult::kCreated;
}

std::string ProcessExeName(const std::string& proc_dir) {
  char target[4096];
  ssize_t n = readlink((proc_dir + "/exe").c_str(), target, sizeof target - 1);
  if (n > 0) {
    std::string path(target, n);
    const std::string deleted = " (deleted)";
    if (path.size() > deleted.size() &&
        path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
      path.resize(path.size() - deleted.size());
    return BaseName(path);
  }
  std::ifstream cmdline(proc_dir + "/cmdline", std::ios::binary);
  std::string first;
  std::getline(cmdline, first, '\0');
  return BaseName(first);
}

std::vector<ProcessEntry> PosixProcesses::ListProcesses() {
  std::vector<ProcessEntry> entries;
  std::unique_ptr<DIR, int (*)(DIR*)> proc(opendir("/proc"), closedir);
  if (!proc) return entries;
  const pid_t self = getpid();
  while (dirent* item = readdir(proc.get())) {
    char* end;
    unsigned long id = std::strtoul(item->d_name, &end, 10);
    if (*end != '\0' || id == 0 || static_cast<pid_t>(id) == self) continue;
    std::string name = ProcessExeName(std::string("/proc/") + item->d_name);
    if (!name.empty())
      entries.push_back({static_cast<std::uint32_t>(id), std::move(name)});
  }
  return entries;
}

void PosixProcesses::Terminate(std::uint32_t id, std::uint32_t) {
  kill(static_cast<pid_t>(id), SIGKILL);
}

std::vector<std::string> SplitAtBlanks(const std::string& command_line) {
  std::vector<std::string> words;
  size_t pos = 0;
  while (pos < command_line.size()) {
    size_t blank = command_line.find(' ', pos);
    if (blank == std::string::npos) blank = command_line.size();
    if (blank > pos) words.push_back(command_line.substr(pos, blank - pos));
    pos = blank + 1;
  }
  return words;
}

void PosixProcesses::StartCommandLine(const std::string& command_line) {
  std::vector<std::string> words = SplitAtBlanks(command_line);
  if (words.empty()) return;
  std::string program;
  try {
    program = FindProgram(words[0], files_.ExecutableFolder());
  } catch (...) {
    program = words[0];
  }
  pid_t child;
  SpawnProgram(program, words, child);
}

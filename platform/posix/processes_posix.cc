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
#include <memory>

#include "platform/posix/spawn_posix.h"
#include "platform/posix/system_error.h"
#include "platform/posix/unique_fd.h"

namespace {

// Keeps a per-user instance marker, finds processes by their program file, ends them and starts
// new ones. The marker is a lock on a file, so it lasts as long as the process and a leftover file
// means nothing. Its path lies in XDG_RUNTIME_DIR, or else in a temporary folder with the user id
// added, as users share that one. ProcessesRunning yields the ids that Terminate takes, and Start
// searches for the program before spawning it.
std::string MarkerPath(const std::string& name) {
  const char* runtime_dir = std::getenv("XDG_RUNTIME_DIR");
  if (runtime_dir && *runtime_dir) return std::string(runtime_dir) + "/" + name;
  const char* tmp = std::getenv("TMPDIR");
  std::string folder = tmp && *tmp ? tmp : "/tmp";
  return folder + "/" + name + "-" + std::to_string(getuid());
}

// Folders can carry execute permission too, hence the test for a regular file.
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
    // In the last entry colon is npos and substr stops at the end: "/usr/bin:/bin" gives
    // "/usr/bin" from 0, then "/bin" from 9. An empty entry means the current folder.
    std::string folder = folders.substr(start, colon - start);
    if (folder.empty()) folder = ".";
    std::string candidate = folder + "/" + program;
    if (IsExecutableFile(candidate)) return candidate;
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  // Nothing was found, so starting this path fails and the error names it.
  return exe_folder + program;
}

}  // namespace

MarkerResult PosixProcesses::CreateInstanceMarker(const std::string& name) {
  // O_CLOEXEC matters for the lock: a started program that inherited the descriptor would keep the
  // marker held after this process ended.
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

// Empty when the link cannot be read. readlink cuts long paths silently, so a result that fills
// the buffer counts as unreadable.
std::string ProcessExecutable(const std::string& proc_dir) {
  std::string path(4096, '\0');
  const ssize_t n = readlink((proc_dir + "/exe").c_str(), path.data(),
                             path.size());
  if (n <= 0 || static_cast<std::size_t>(n) == path.size()) return "";
  path.resize(static_cast<std::size_t>(n));
  return path;
}

std::vector<std::uint32_t> PosixProcesses::ProcessesRunning(
    const std::string& program_path) {
  std::vector<std::uint32_t> found;
  // /proc names a process's program by its resolved path.
  std::unique_ptr<char, void (*)(void*)> resolved(
      realpath(program_path.c_str(), nullptr), std::free);
  const std::string wanted = resolved ? resolved.get() : program_path;
  std::unique_ptr<DIR, int (*)(DIR*)> proc(opendir("/proc"), closedir);
  if (!proc) return found;
  const pid_t self = getpid();
  while (dirent* item = readdir(proc.get())) {
    char* end;
    // Entries such as "self" leave end on a letter and are skipped. Zero must not get through, as
    // kill would take it for the caller's whole process group.
    unsigned long id = std::strtoul(item->d_name, &end, 10);
    if (*end != '\0' || id == 0 || static_cast<pid_t>(id) == self) continue;
    if (ProcessExecutable(std::string("/proc/") + item->d_name) == wanted)
      found.push_back(static_cast<std::uint32_t>(id));
  }
  return found;
}

// SIGKILL cannot be caught, so the program gets no chance to clean up. The second argument has no
// effect here.
void PosixProcesses::Terminate(std::uint32_t id, std::uint32_t) {
  kill(static_cast<pid_t>(id), SIGKILL);
}

void PosixProcesses::Start(const LaunchCommand& command) {
  std::string program;
  try {
    program = FindProgram(command.program, files_.ExecutableFolder());
  } catch (const Failure&) {
    // Without a known executable folder the name is passed on as given.
    program = command.program;
  }
  // The program sees its name as the caller wrote it, not the path found.
  std::vector<std::string> argv = {command.program};
  argv.insert(argv.end(), command.arguments.begin(), command.arguments.end());
  pid_t child;
  if (const int error = SpawnProgram(program, argv, child))
    throw SystemFailure(error, "start", program);
}

// Skips argv[0], the program's name; an argc of 0 or 1 gives an empty list.
ProgramArguments OwnArguments(int argc, char** argv) {
  ProgramArguments arguments;
  for (int i = 1; i < argc; ++i) arguments.list.emplace_back(argv[i]);
  return arguments;
}

// Starting another program without a shell, apart from the updater.
#include "platform/posix/spawn_posix.h"

#include <signal.h>
#include <spawn.h>

extern char** environ;

int SpawnProgram(const std::string& program,
                 const std::vector<std::string>& arguments, pid_t& child) {
  // The pointers borrow from `arguments`, which outlives the call, and the closing null marks the
  // end of the list.
  std::vector<char*> argv;
  for (const std::string& argument : arguments)
    argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  // An ignored signal stays ignored across exec and a blocked one stays blocked, so the child
  // needs both these defaults and the empty mask. The flags below put them into effect.
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGPIPE}) sigaddset(&defaults, sig);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK |
                                      POSIX_SPAWN_SETSIGDEF);
  // The error comes back as the result, not in errno.
  int error =
      posix_spawnp(&child, program.c_str(), nullptr, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  return error;
}

// Starting another program without a shell, apart from the updater.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

/// Starts `program` with `arguments` (the first is the program's own name)
/// in a session of its own and with the signal state a program expects,
/// not the updater's blocked closing signals. A `program` without "/" is
/// looked for on PATH. Returns 0 with `child` set, or the error number.
int SpawnProgram(const std::string& program,
                 const std::vector<std::string>& arguments, pid_t& child);

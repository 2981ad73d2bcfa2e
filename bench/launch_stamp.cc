// A stand-in main program for the benchmarks: appends the moment it started
// (CLOCK_MONOTONIC, in nanoseconds) as one line to "started.txt" next to
// itself, so that the time from a start to the main program can be measured.
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

int main() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  char exe[4096];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return 1;
  exe[n] = '\0';
  *(std::strrchr(exe, '/') + 1) = '\0';
  const std::string record = std::string(exe) + "started.txt";
  FILE* f = std::fopen(record.c_str(), "ab");
  if (!f) return 1;
  std::fprintf(f, "%lld\n",
               static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
  return std::fclose(f) == 0 ? 0 : 1;
}

// A stand-in for the main program "Velto20.exe": appends how it was started
// (current directory and arguments, hex-encoded) to "launched.txt" next to
// itself. With the first argument "--stay" it then waits to be killed.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

std::string Hex(const char* text) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (const char* p = text; *p; ++p) {
    hex += digits[static_cast<unsigned char>(*p) >> 4];
    hex += digits[static_cast<unsigned char>(*p) & 15];
  }
  return hex;
}

}  // namespace

int main(int argc, char** argv) {
  char exe[4096];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return 1;
  exe[n] = '\0';
  *(std::strrchr(exe, '/') + 1) = '\0';
  std::string record = std::string(exe) + "launched.txt";

  char cwd[4096];
  if (!getcwd(cwd, sizeof cwd)) cwd[0] = '\0';
  std::string entry = "cwd " + Hex(cwd) + "\n";
  for (int i = 1; i < argc; ++i) entry += "arg " + Hex(argv[i]) + "\n";
  entry += "end\n";
  if (FILE* f = std::fopen(record.c_str(), "ab")) {
    std::fputs(entry.c_str(), f);
    std::fclose(f);
  }
  if (argc > 1 && std::strcmp(argv[1], "--stay") == 0)
    for (;;) pause();
  return 0;
}

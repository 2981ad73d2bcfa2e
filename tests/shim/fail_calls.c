/* A test tool: an LD_PRELOAD library that fails chosen file calls of the
 * program it is loaded into, as a failing disk would. FAIL_CALLS holds
 * rules separated by ";", each "CALL:TEXT:ERRNO:NTH": the NTH call of CALL
 * (lstat, rename, link, unlink) whose path (for rename and link: the one
 * renamed or linked) contains TEXT fails with the error number ERRNO; NTH 0
 * fails every such call. Only what the updater
 * itself calls is touched; everything else passes through. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

struct rule {
  char call[16];
  char text[256];
  int error;
  int nth;
  int seen;
};

static struct rule rules[8];
static int rule_count = -1;

static void read_rules(void) {
  if (rule_count >= 0) return;
  rule_count = 0;
  const char* text = getenv("FAIL_CALLS");
  if (!text) return;
  char copy[2048];
  snprintf(copy, sizeof copy, "%s", text);
  char* save = NULL;
  for (char* item = strtok_r(copy, ";", &save); item && rule_count < 8;
       item = strtok_r(NULL, ";", &save)) {
    struct rule* r = &rules[rule_count];
    if (sscanf(item, "%15[^:]:%255[^:]:%d:%d", r->call, r->text, &r->error,
               &r->nth) == 4)
      ++rule_count;
  }
}

/* True when this call is to fail; errno is then set. */
static int fails(const char* call, const char* path) {
  read_rules();
  for (int i = 0; i < rule_count; ++i) {
    struct rule* r = &rules[i];
    if (strcmp(r->call, call) != 0 || !path || !strstr(path, r->text))
      continue;
    ++r->seen;
    if (r->nth == 0 || r->seen == r->nth) {
      errno = r->error;
      return 1;
    }
  }
  return 0;
}

#define NEXT(name) ((__typeof__(&name))dlsym(RTLD_NEXT, #name))

int lstat(const char* path, struct stat* info) {
  if (fails("lstat", path)) return -1;
  return NEXT(lstat)(path, info);
}

int rename(const char* from, const char* to) {
  if (fails("rename", from)) return -1;
  return NEXT(rename)(from, to);
}

int renameat2(int from_dir, const char* from, int to_dir, const char* to,
              unsigned int flags) {
  if (fails("rename", from)) return -1;
  return NEXT(renameat2)(from_dir, from, to_dir, to, flags);
}

int linkat(int from_dir, const char* from, int to_dir, const char* to,
           int flags) {
  if (fails("link", from)) return -1;
  return NEXT(linkat)(from_dir, from, to_dir, to, flags);
}

int unlink(const char* path) {
  if (fails("unlink", path)) return -1;
  return NEXT(unlink)(path);
}

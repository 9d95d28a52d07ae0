/*
 * Runs the current executable again with three arguments and returns its exit code, or -1 when its
 * path cannot be read, it cannot be started or waited for, or it did not exit normally.
 */
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>

#include "support/child_process.h"

extern char** environ;

int RunThisProgram(const std::string& first, const std::string& second, const std::string& third) {
  char self[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return -1;
  self[length] = '\0';
  std::string a = first, b = second, c = third;
  char* arguments[] = {self, a.data(), b.data(), c.data(), nullptr};
  pid_t child = 0;
  if (posix_spawn(&child, self, nullptr, nullptr, arguments, environ) != 0) return -1;
  int status = 0;
  while (waitpid(child, &status, 0) < 0)
    if (errno != EINTR) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

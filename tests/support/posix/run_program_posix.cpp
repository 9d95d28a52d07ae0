/*
 * Starts child processes with posix_spawn, waits for them and turns the way they ended into an
 * exit code. One function runs the current executable again and leaves its output alone. The other
 * runs a program from the executable's own directory and gathers its standard output and error
 * through one pipe, which it reads to the end before it waits.
 */
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>
#include <vector>

#include "platform/dynamic_library.h"
#include "support/child_process.h"

extern char** environ;

int RunThisProgram(const std::string& first, const std::string& second, const std::string& third) {
  char self[PATH_MAX];
  // readlink writes no terminator, so one byte of the buffer is held back for the zero stored
  // below.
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

ProgramRun RunProgramBeside(const std::string& name, const std::vector<std::string>& arguments) {
  ProgramRun run;
  std::string program = ExecutableDirectory() + name;
  std::vector<std::string> copies(arguments);
  std::vector<char*> argv{program.data()};
  for (std::string& argument : copies) argv.push_back(argument.data());
  argv.push_back(nullptr);

  int pipeEnds[2];
  if (pipe2(pipeEnds, O_CLOEXEC) != 0) {  // dup2 gives the child its own copies
    run.output = "no pipe: error " + std::to_string(errno);
    return run;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
  posix_spawn_file_actions_addclose(&actions, pipeEnds[1]);
  pid_t child = 0;
  const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write end must be closed before the read loop: while it is open, read never
  // returns 0 and the loop would hang after the child has ended.
  close(pipeEnds[1]);
  if (spawned != 0) {
    close(pipeEnds[0]);
    run.output = "could not start " + name + ": error " + std::to_string(spawned);
    return run;
  }
  char buffer[4096];
  // Draining comes before waitpid, because a child that fills the pipe blocks in write and would
  // never exit.
  for (;;) {
    const ssize_t got = read(pipeEnds[0], buffer, sizeof buffer);
    if (got > 0)
      run.output.append(buffer, static_cast<size_t>(got));
    else if (got == 0 || errno != EINTR)
      break;
  }
  close(pipeEnds[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0)
    if (errno != EINTR) return run;
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

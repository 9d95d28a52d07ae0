// A test whose second half must run in a fresh process starts this test program again: the child
// runs the named half, with the module started and ended around it, instead of the tests.
//
//   const bool registered = RegisterChildHalf("restore", &RestoreHalf);   // at namespace scope
//   EXPECT_EQ(RunChildHalf("restore", folder), 0);                          // in the test
#pragma once

#include <string>
#include <vector>

// The half's exit code becomes the child's; it gets the argument the test passed.
using ChildHalf = int (*)(const std::string& argument);

bool RegisterChildHalf(const char* name, ChildHalf half);

// Runs this program again with the half's name and the argument, and waits for it: its exit
// code, or -1 when it could not be started.
int RunChildHalf(const std::string& name, const std::string& argument);

// Called first by main: when the command line names a half, runs it and gives its exit code in
// `exitCode`; false for an ordinary test run.
bool RunChildHalfIfAsked(int argc, char** argv, int* exitCode);

// Starts this very program with the arguments and waits for it (one implementation per platform).
int RunThisProgram(const std::string& first, const std::string& second, const std::string& third);

struct ProgramRun {
  int exitCode = -1;   // -1 when it could not be started or did not exit
  std::string output;  // what it wrote to its output and to its errors, in order, lines ending in LF
};

// Runs the program of that name in this program's folder with the arguments, no shell between
// (a shell that fails to start it would pass for the program's own failure), and waits for it.
ProgramRun RunProgramBeside(const std::string& name, const std::vector<std::string>& arguments);

// A new, empty folder under the system's temporary folder, removed by the destructor.
class TemporaryFolder {
 public:
  TemporaryFolder();
  ~TemporaryFolder();
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;

  const std::string& Path() const { return path_; }
  std::string File(const std::string& name) const;

 private:
  std::string path_;
};

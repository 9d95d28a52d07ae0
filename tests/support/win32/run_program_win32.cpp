/*
 * Starts child programs and reports how they ended: one function reruns the current executable
 * with three arguments and returns its exit code, the other runs a named program from the
 * executable's folder and also collects what it printed. Both join quoted arguments, widened from
 * the ANSI code page, into one command line and then wait without a time limit for the child to
 * exit. The capturing function reads its pipe to the end before it waits, because a child that
 * fills the pipe stops until someone reads.
 */
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/dynamic_library.h"
#include "support/child_process.h"

namespace {

std::wstring Widen(const std::string& text) {
  if (text.empty()) return {};
  // The first call only measures. Passing the size instead of -1 keeps a terminator out of both
  // the length and the string.
  const int length = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return wide;
}

// Arguments here are option names and folder paths: quoting is enough, none holds a quote.
std::wstring Quoted(const std::wstring& argument) { return L"\"" + argument + L"\""; }

struct Handle {
  HANDLE value = nullptr;
  ~Handle() { Close(); }
  void Close() {
    if (value) CloseHandle(value);
    value = nullptr;
  }
};

}  // namespace

int RunThisProgram(const std::string& first, const std::string& second, const std::string& third) {
  wchar_t self[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
  // A path too long for the buffer is cut and the buffer's size returned, so a length of MAX_PATH
  // is a failure too.
  if (length == 0 || length >= MAX_PATH) return -1;
  std::wstring commandLine =
      Quoted(self) + L" " + Quoted(Widen(first)) + L" " + Quoted(Widen(second)) + L" " + Quoted(Widen(third));
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(self, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
    return -1;
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD exitCode = static_cast<DWORD>(-1);
  GetExitCodeProcess(process.hProcess, &exitCode);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<int>(exitCode);
}

ProgramRun RunProgramBeside(const std::string& name, const std::vector<std::string>& arguments) {
  ProgramRun run;
  const std::wstring program = Widen(ExecutableDirectory() + name + ".exe");
  std::wstring commandLine = Quoted(program);
  for (const std::string& argument : arguments) commandLine += L" " + Quoted(Widen(argument));

  // Only the writing end goes to the child, so the reading end sees the end once the child exits.
  SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
  Handle reading, writing, input;
  if (!CreatePipe(&reading.value, &writing.value, &inherited, 0)) {
    run.output = "no pipe: error " + std::to_string(GetLastError());
    return run;
  }
  // CreatePipe made both ends inheritable; the flag is taken back from this one.
  SetHandleInformation(reading.value, HANDLE_FLAG_INHERIT, 0);
  input.value =
      CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited, OPEN_EXISTING, 0, nullptr);
  // The failure value is not null, so Handle would otherwise pass it to CloseHandle.
  if (input.value == INVALID_HANDLE_VALUE) input.value = nullptr;

  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input.value;
  startup.hStdOutput = writing.value;
  startup.hStdError = writing.value;
  // Wine, on a loaded machine, now and then fails to start a program that is there.
  PROCESS_INFORMATION process = {};
  for (int attempt = 1;; ++attempt) {
    if (CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                       &process))
      break;
    // Three attempts with two pauses: a program that is really absent costs about a second before
    // the error is reported.
    if (attempt == 3) {
      run.output = "could not start " + name + ": error " + std::to_string(GetLastError());
      return run;
    }
    Sleep(500);
  }
  Handle child{process.hProcess}, thread{process.hThread};
  // While the parent keeps its own copy of the writing end open, the loop below never sees the end
  // of the pipe.
  writing.Close();

  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(reading.value, buffer, sizeof buffer, &got, nullptr) && got > 0) run.output.append(buffer, got);
  WaitForSingleObject(child.value, INFINITE);
  DWORD exitCode = static_cast<DWORD>(-1);
  if (GetExitCodeProcess(child.value, &exitCode)) run.exitCode = static_cast<int>(exitCode);
  run.output.erase(std::remove(run.output.begin(), run.output.end(), '\r'), run.output.end());
  return run;
}

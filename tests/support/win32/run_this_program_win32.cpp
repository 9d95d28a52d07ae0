/*
 * Reruns the current executable with three quoted arguments, waits without a time limit until it
 * exits and returns its exit code, or -1 when the executable's path does not fit or the process
 * cannot be started.
 */
#include <windows.h>

#include <string>

#include "support/child_process.h"

namespace {

std::wstring Widen(const std::string& text) {
  if (text.empty()) return {};
  // Called twice: first for the length, then to fill a string of exactly that size.
  const int length = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return wide;
}

// Arguments here are option names and folder paths: quoting is enough, none holds a quote.
std::wstring Quoted(const std::wstring& argument) { return L"\"" + argument + L"\""; }

}  // namespace

int RunThisProgram(const std::string& first, const std::string& second, const std::string& third) {
  wchar_t self[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
  // A cut path is reported as the full buffer size, hence the second test.
  if (length == 0 || length >= MAX_PATH) return -1;
  std::wstring commandLine =
      Quoted(self) + L" " + Quoted(Widen(first)) + L" " + Quoted(Widen(second)) + L" " + Quoted(Widen(third));
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  // The command line goes in as writable memory, since CreateProcessW may modify it in place.
  if (!CreateProcessW(self, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
    return -1;
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD exitCode = static_cast<DWORD>(-1);
  GetExitCodeProcess(process.hProcess, &exitCode);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<int>(exitCode);
}

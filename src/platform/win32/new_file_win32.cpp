/*
 * Creates a new file through the wide Win32 calls and fills it from a string, with folder and name
 * given as UTF-8. WriteNewFile checks both, writes in chunks and keeps the first error it meets.
 * On an error the file is closed and deleted before FromError maps the saved code.
 */
#include "../new_file.h"

#include "../com_types.h"
#include "../new_file_name.h"

namespace {

// The first call measures and the second converts; the count has no terminator because the input
// length is explicit. Empty input and a failed conversion both return an empty string, which
// WriteNewFile treats as a missing folder.
std::wstring Wide(const std::string& text) {
  if (text.empty()) return {};
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (length <= 0) return {};
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &wide[0], length);
  return wide;
}

NewFileResult FromError(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
      return NewFileResult::kFolderMissing;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
      return NewFileResult::kNotWritable;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return NewFileResult::kFull;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return NewFileResult::kExists;
    default:
      return NewFileResult::kFailed;
  }
}

}  // namespace

NewFileResult WriteNewFile(const std::string& folder, const std::string& name, const std::string& contents) {
  if (!IsPlainFileName(name)) return NewFileResult::kBadName;
  const std::wstring wideFolder = Wide(folder);
  if (wideFolder.empty()) return NewFileResult::kFolderMissing;
  const DWORD attributes = GetFileAttributesW(wideFolder.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
    return NewFileResult::kFolderMissing;
  const wchar_t last = wideFolder.back();
  const std::wstring path = wideFolder + (last == L'\\' || last == L'/' ? L"" : L"\\") + Wide(name);
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return FromError(GetLastError());
  size_t done = 0;
  DWORD error = 0;
  while (done < contents.size()) {
    // WriteFile takes a 32-bit count, so a chunk is at most 1 MiB: 2,500,000 bytes go out as
    // 1,048,576, 1,048,576 and 402,848.
    const DWORD chunk = static_cast<DWORD>(contents.size() - done > 1u << 20 ? 1u << 20 : contents.size() - done);
    DWORD written = 0;
    if (!WriteFile(file, contents.data() + done, chunk, &written, nullptr) || written == 0) {
      error = GetLastError();
      // A write that succeeds with zero bytes may leave no error code; without a substitute the
      // short file would be reported as kWritten.
      if (error == 0) error = ERROR_DISK_FULL;
      break;
    }
    done += written;
  }
  if (!CloseHandle(file) && error == 0) error = GetLastError();
  if (error == 0) return NewFileResult::kWritten;
  // Must follow CloseHandle: the file was opened with no sharing, so deleting it by path would
  // fail while the handle is open.
  DeleteFileW(path.c_str());
  return FromError(error);
}

/*
 * Creates a file that must not exist yet, fills it from a string and reports the outcome as a
 * NewFileResult. Name and folder are checked before anything is created. An error after creation
 * unlinks the partial file, and only then is the saved code mapped by FromErrno.
 */
#include "../new_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "../new_file_name.h"

namespace {

NewFileResult FromErrno(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return NewFileResult::kFolderMissing;
    case EACCES:
    case EPERM:
    case EROFS:
      return NewFileResult::kNotWritable;
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
      return NewFileResult::kFull;
    case EEXIST:
      return NewFileResult::kExists;
    default:
      return NewFileResult::kFailed;
  }
}

}  // namespace

NewFileResult WriteNewFile(const std::string& folder, const std::string& name, const std::string& contents) {
  if (!IsPlainFileName(name)) return NewFileResult::kBadName;
  struct stat info{};
  if (folder.empty() || stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return NewFileResult::kFolderMissing;
  const std::string path = folder.back() == '/' ? folder + name : folder + "/" + name;
  // O_EXCL makes open fail with EEXIST when the path is already taken, so an existing file is not
  // overwritten.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return FromErrno(errno);
  size_t done = 0;
  int error = 0;
  while (done < contents.size()) {
    const ssize_t written = write(fd, contents.data() + done, contents.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      // A return of 0 sets no errno, so it is counted as a full disk and ends the loop.
      error = written < 0 ? errno : ENOSPC;
      break;
    }
    done += static_cast<size_t>(written);
  }
  // close can report a delayed write error, but an earlier error takes precedence.
  if (close(fd) != 0 && error == 0) error = errno;
  if (error == 0) return NewFileResult::kWritten;
  unlink(path.c_str());
  return FromErrno(error);
}

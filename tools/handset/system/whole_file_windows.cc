// Windows: a path looked at with _stat64; a rename replaces a file only when
// asked to (MoveFileEx), so a report left by an earlier run gives way.
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <cstring>

#include "tools/handset/system/whole_file.h"

namespace basestation {

PathKind pathKind(const std::string& path) {
  struct _stat64 info;
  if (::_stat64(path.c_str(), &info) != 0) return PathKind::kNone;
  if ((info.st_mode & _S_IFMT) == _S_IFDIR) return PathKind::kFolder;
  return (info.st_mode & _S_IFMT) == _S_IFREG ? PathKind::kFile : PathKind::kDevice;
}

bool replaceFile(const std::string& from, const std::string& to, std::string& reason) {
  if (::MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return true;
  }
  // The C library's words, as every other failure to write a file reads.
  const DWORD code = ::GetLastError();
  reason = std::strerror(code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION ? EACCES
                         : code == ERROR_PATH_NOT_FOUND || code == ERROR_FILE_NOT_FOUND ? ENOENT
                                                                                        : EIO);
  return false;
}

}  // namespace basestation

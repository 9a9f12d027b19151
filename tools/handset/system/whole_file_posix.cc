// POSIX: a path looked at with stat (and through its links, for one that
// leads to a descriptor); rename replaces a file in one step.
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tools/handset/system/whole_file.h"

namespace basestation {

namespace {

// A path through one of the process's descriptors (/dev/stdout, /dev/fd/1,
// /proc/self/fd/1) names a stream the caller already has open, whatever
// that stream is (a file the shell redirected it to, say): it is written
// there in place, never replaced by a rename, which would only replace the
// link.
bool namesDescriptor(std::string path) {
  for (int hops = 0; hops < 8; ++hops) {
    if (path.rfind("/proc/", 0) == 0 || path.rfind("/dev/fd/", 0) == 0) return true;
    char target[PATH_MAX];
    const ssize_t size = ::readlink(path.c_str(), target, sizeof target - 1);
    if (size <= 0) return false;
    const std::string next(target, static_cast<std::size_t>(size));
    const std::size_t slash = path.find_last_of('/');
    path = next[0] == '/' || slash == std::string::npos ? next : path.substr(0, slash + 1) + next;
  }
  return false;
}

}  // namespace

PathKind pathKind(const std::string& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return PathKind::kNone;
  if (namesDescriptor(path)) return PathKind::kDevice;
  if (S_ISDIR(info.st_mode)) return PathKind::kFolder;
  return S_ISREG(info.st_mode) ? PathKind::kFile : PathKind::kDevice;
}

bool replaceFile(const std::string& from, const std::string& to, std::string& reason) {
  if (std::rename(from.c_str(), to.c_str()) == 0) return true;
  reason = std::strerror(errno);
  return false;
}

}  // namespace basestation

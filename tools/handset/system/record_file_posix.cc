// POSIX: the file opened without blocking, so a FIFO with no reader or a
// lagging one never holds the relay up.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tools/handset/system/record_file.h"

namespace basestation {

int RecordFile::closeDescriptor(int descriptor) {
  return ::close(descriptor);
}

bool RecordFile::open(const std::string& path, std::string& error) {
  // O_NONBLOCK: a FIFO with no reader fails at once (ENXIO) instead of
  // waiting for one, and writes never wait for a reader that lags.
  descriptor_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0666);
  if (descriptor_ != -1) return true;
  const int code = errno;
  error = code == ENXIO ? "no process reads that FIFO" : std::strerror(code);
  return false;
}

bool RecordFile::write(std::string_view bytes, std::size_t& written, std::string& error) {
  written = 0;
  while (written < bytes.size()) {
    const ssize_t sent = ::write(descriptor_, bytes.data() + written, bytes.size() - written);
    if (sent > 0) {
      written += static_cast<std::size_t>(sent);
      continue;
    }
    if (sent == -1 && errno == EINTR) continue;
    if (sent == -1 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    error = std::strerror(sent == -1 ? errno : EIO);
    return false;
  }
  return true;
}

}  // namespace basestation

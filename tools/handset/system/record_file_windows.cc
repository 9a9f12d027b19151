// Windows: a plain file (its file system has no FIFO), written in bounded
// pieces.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "tools/handset/system/record_file.h"

namespace basestation {

int RecordFile::closeDescriptor(int descriptor) {
  return ::_close(descriptor);
}

bool RecordFile::open(const std::string& path, std::string& error) {
  // Windows has no FIFO in its file system: a named pipe is not opened here.
  descriptor_ =
      ::_open(path.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
  if (descriptor_ != -1) return true;
  error = std::strerror(errno);
  return false;
}

bool RecordFile::write(std::string_view bytes, std::size_t& written, std::string& error) {
  written = 0;
  while (written < bytes.size()) {
    const unsigned int most =
        static_cast<unsigned int>(std::min<std::size_t>(bytes.size() - written, 1u << 20));
    const int sent = ::_write(descriptor_, bytes.data() + written, most);
    if (sent <= 0) {
      error = std::strerror(sent == -1 ? errno : EIO);
      return false;
    }
    written += static_cast<std::size_t>(sent);
  }
  return true;
}

}  // namespace basestation

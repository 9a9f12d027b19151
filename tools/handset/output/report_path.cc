#include "tools/handset/output/report_path.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace basestation {

bool checkOutputPath(const std::string& path, std::string& error) {
  const auto refuse = [&](const char* reason) {
    error = "cannot write " + path + ": " + reason;
    return false;
  };
  struct stat info;
  const bool exists = ::stat(path.c_str(), &info) == 0;
  if (exists && S_ISDIR(info.st_mode)) return refuse(std::strerror(EISDIR));
  if (exists && !S_ISREG(info.st_mode)) return true;
  if (exists) {
    // Appending changes nothing, and tells whether it may be written.
    std::FILE* file = std::fopen(path.c_str(), "ab");
    if (file == nullptr) return refuse(std::strerror(errno));
    std::fclose(file);
    return true;
  }
  // A file made and removed beside it tells whether its folder takes one.
  const std::size_t slash = path.find_last_of("/\\");
  const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
  const std::string probe = path.substr(0, base) + "." + path.substr(base) + ".probe";
  std::FILE* file = std::fopen(probe.c_str(), "wb");
  if (file == nullptr) return refuse(std::strerror(errno));
  std::fclose(file);
  std::remove(probe.c_str());
  return true;
}

}  // namespace basestation

#include "tools/handset/output/report_path.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tools/handset/system/whole_file.h"

namespace basestation {

bool checkOutputPath(const std::string& path, std::string& error, OutputWrite write) {
  const auto refuse = [&](const char* reason) {
    error = "cannot write " + path + ": " + reason;
    return false;
  };
  const PathKind kind = pathKind(path);
  if (kind == PathKind::kFolder) return refuse(std::strerror(EISDIR));
  if (kind == PathKind::kDevice) return true;
  if (kind == PathKind::kFile) {
    // Appending changes nothing, and tells whether it may be written.
    std::FILE* file = std::fopen(path.c_str(), "ab");
    if (file == nullptr) return refuse(std::strerror(errno));
    std::fclose(file);
    if (write == OutputWrite::kInPlace) return true;
  }
  // A file made and removed beside it tells whether its folder takes one:
  // a report is put together there before it replaces the file.
  const std::string probe = besidePath(path, ".probe");
  std::FILE* file = std::fopen(probe.c_str(), "wb");
  if (file == nullptr) return refuse(std::strerror(errno));
  std::fclose(file);
  std::remove(probe.c_str());
  return true;
}

}  // namespace basestation

/*
 * Content goes through a stdio stream to a sibling name, and finish() renames it over the real one
 * only after the flush and the close both succeed. A null file_ means nothing is left to close or
 * remove, so the destructor acts only on a file never finished.
 */
#include "tools/handset/system/whole_file.h"

#include <cerrno>
#include <cstring>
#include <utility>

namespace basestation {

// Splits after the last slash of either kind: "out/run.xml" with ".partial" gives
// "out/.run.xml.partial".
std::string besidePath(const std::string& path, std::string_view suffix) {
  const std::size_t slash = path.find_last_of("/\\");
  const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
  return path.substr(0, base) + "." + path.substr(base) + std::string(suffix);
}

WholeFile::WholeFile(std::string path)
    : path_(std::move(path)),
      target_(pathKind(path_) == PathKind::kDevice ? path_ : besidePath(path_, ".partial")),
      file_(std::fopen(target_.c_str(), "wb")) {}

WholeFile::~WholeFile() {
  if (file_ == nullptr) return;
  std::fclose(file_);
  if (target_ != path_) std::remove(target_.c_str());
}

bool WholeFile::finish(bool filled, std::string& reason) {
  if (file_ == nullptr) {
    reason = std::strerror(EBADF);
    return false;
  }
  bool written = filled && std::fflush(file_) == 0 && !std::ferror(file_);
  // Saved before fclose can overwrite it. When `filled` is false this is still the errno of the
  // caller's failed write.
  int code = errno;
  if (std::fclose(std::exchange(file_, nullptr)) != 0 && written) {
    written = false;
    code = errno;
  }
  const bool device = target_ == path_;
  if (written && (device || replaceFile(target_, path_, reason))) return true;
  if (!written) reason = std::strerror(code);
  if (!device) std::remove(target_.c_str());
  return false;
}

bool writeFileWhole(const std::string& path, std::string_view content, std::string& reason) {
  WholeFile whole(path);
  if (whole.get() == nullptr) {
    reason = std::strerror(errno);
    return false;
  }
  const bool filled = std::fwrite(content.data(), 1, content.size(), whole.get()) == content.size();
  return whole.finish(filled, reason);
}

}  // namespace basestation

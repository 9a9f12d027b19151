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
      target_(pathKind(path_) == PathKind::kDevice ? path_ : besidePath(path_, ".partial")) {
  errno = 0;
  // A device is appended to: /dev/stdout redirected to a file must keep
  // what the run printed before its report.
  file_ = std::fopen(target_.c_str(), target_ == path_ ? "ab" : "wb");
  if (file_ == nullptr) fail(errno);
}

WholeFile::~WholeFile() {
  if (file_ == nullptr) return;
  std::fclose(file_);
  if (target_ != path_) std::remove(target_.c_str());
}

void WholeFile::fail(int code) {
  if (failure_ == 0) failure_ = code != 0 ? code : -1;
}

bool WholeFile::write(std::string_view bytes) {
  if (file_ == nullptr || failure_ != 0) return false;
  errno = 0;
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_) == bytes.size()) return true;
  fail(errno);
  return false;
}

bool WholeFile::finish(std::string& reason) {
  if (file_ != nullptr) {
    // A write the buffer held fails only here, on a full disk or a device
    // such as /dev/full.
    errno = 0;
    if (std::fflush(file_) != 0) fail(errno);
    errno = 0;
    if (std::fclose(std::exchange(file_, nullptr)) != 0) fail(errno);
  }
  const bool device = target_ == path_;
  if (failure_ == 0 && (device || replaceFile(target_, path_, reason))) return true;
  if (failure_ != 0) reason = failure_ > 0 ? std::strerror(failure_) : "the write failed";
  if (!device) std::remove(target_.c_str());
  return false;
}

bool writeFileWhole(const std::string& path, std::string_view content, std::string& reason) {
  WholeFile whole(path);
  whole.write(content);
  return whole.finish(reason);
}

}  // namespace basestation

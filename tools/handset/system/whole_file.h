// Files a run leaves behind (its reports), written whole: put together in a
// temporary beside the file, which then replaces it by a rename, so a reader
// never sees half a report and a write that fails leaves the last one as it
// was. Also what a path names, for the checks made before a run. The
// platform parts (looking at a path, the replacing rename) live in one source
// per platform, the rest in whole_file.cc.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace basestation {

enum class PathKind {
  kNone,    // nothing there, or nothing the tool may look at
  kFile,    // a regular file
  kFolder,  // a folder
  kDevice,  // anything else: a device, a pipe (opened when written, never replaced)
};

// What `path` names now.
PathKind pathKind(const std::string& path);

// A hidden name beside `path`, in the same folder (so a rename stays on one
// file system): ".NAME" + `suffix`.
std::string besidePath(const std::string& path, std::string_view suffix);

// A file being written whole: a temporary beside `path` (or `path` itself
// when it is a device or a pipe, which has no folder to write in), put in
// its place by finish(). Dropped unfinished, it leaves `path` as it was.
class WholeFile {
 public:
  explicit WholeFile(std::string path);
  ~WholeFile();
  WholeFile(const WholeFile&) = delete;
  WholeFile& operator=(const WholeFile&) = delete;

  // Where the content goes; nullptr, errno telling why, when it could not
  // be made.
  std::FILE* get() const { return file_; }
  // Closes the file and, when `filled` (all the content went in) and the
  // close kept it, puts it in place of `path`. False with the system's
  // reason in `reason`, `path` as it was.
  bool finish(bool filled, std::string& reason);

 private:
  std::string path_;
  std::string target_;  // the temporary, or `path_` for a device
  std::FILE* file_ = nullptr;
};

// Writes `content` to `path` whole; false with the system's reason in
// `reason`.
bool writeFileWhole(const std::string& path, std::string_view content, std::string& reason);

// Puts the file `from` in the place of `to`, replacing any file there. False
// with the system's reason in `reason`. One source per platform.
bool replaceFile(const std::string& from, const std::string& to, std::string& reason);

}  // namespace basestation

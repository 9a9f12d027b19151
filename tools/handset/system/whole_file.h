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
  kDevice,  // anything else: a device, a pipe, a descriptor's path such as
            // /dev/stdout (opened when written, appended to, never replaced)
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

  // Whether the file could be made; if not, finish() tells why.
  bool opened() const { return file_ != nullptr; }
  // Adds `bytes`; false once a write failed (the first failure's reason is
  // kept for finish()).
  bool write(std::string_view bytes);
  // The content could not be had whole, for the system's reason `code`
  // (an errno), which finish() then tells.
  void fail(int code);
  // Closes the file and, when every write and the close kept the content,
  // puts it in place of `path`. False with the system's reason for the
  // first thing that failed in `reason`, `path` as it was.
  bool finish(std::string& reason);

 private:
  std::string path_;
  std::string target_;  // the temporary, or `path_` for a device
  std::FILE* file_ = nullptr;
  // errno of the first failure, read at once (a later call may change it);
  // -1 for a failure that set none.
  int failure_ = 0;
};

// Writes `content` to `path` whole; false with the system's reason in
// `reason`.
bool writeFileWhole(const std::string& path, std::string_view content, std::string& reason);

// Puts the file `from` in the place of `to`, replacing any file there. False
// with the system's reason in `reason`. One source per platform.
bool replaceFile(const std::string& from, const std::string& to, std::string& reason);

}  // namespace basestation

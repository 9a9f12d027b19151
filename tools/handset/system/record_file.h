// The file a recording goes to, opened and written so that it never holds
// the relay up: a FIFO with no reader, or one that stops reading, costs the
// recording, not the traffic. The opening and writing are the platform's (one
// source each); the closing is shared, in record_file.cc.
#pragma once

#include <string>
#include <string_view>

namespace basestation {

class RecordFile {
 public:
  RecordFile() = default;
  ~RecordFile();
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;

  // Creates or empties `path` for writing, without waiting for a reader;
  // false with the reason in `error`.
  bool open(const std::string& path, std::string& error);
  // Writes what the file takes now; false with the reason in `error` when it
  // failed. `written` tells how much went (less when a reader lags).
  bool write(std::string_view bytes, std::size_t& written, std::string& error);
  // False with the reason in `error` when the last writes could not be kept.
  bool close(std::string& error);
  bool isOpen() const { return descriptor_ != -1; }

 private:
  // The platform's close of a descriptor: 0, or -1 with errno set.
  static int closeDescriptor(int descriptor);

  int descriptor_ = -1;
};

}  // namespace basestation

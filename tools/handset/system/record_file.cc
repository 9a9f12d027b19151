/*
 * Releases the descriptor once, in close() or else in the destructor.
 */
#include "tools/handset/system/record_file.h"

#include <cerrno>
#include <cstring>

namespace basestation {

RecordFile::~RecordFile() {
  if (descriptor_ != -1) closeDescriptor(descriptor_);
}

bool RecordFile::close(std::string& error) {
  if (descriptor_ == -1) return true;
  const int done = closeDescriptor(descriptor_);
  // Forgotten even after a failure, so the destructor won't close it again.
  descriptor_ = -1;
  if (done == 0) return true;
  error = std::strerror(errno);
  return false;
}

}  // namespace basestation

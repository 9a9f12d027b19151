// The conformance report written to a device: its cases kept in the
// temporary folder, the report written in place. When that fails, the message names the real cause:
// the device's own refusal, or the temporary folder and where it came from.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "tools/handset/reports/conform_junit.h"

namespace basestation {
namespace {

// Sets an environment variable for one scope, then puts it back.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedVariable() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(ConformJunit, ADeviceReportThatCannotBeWrittenSaysWhy) {
  struct Row {
    const char* device;
    std::optional<std::string> tmpdir;
    std::string message;
  };
  const Row rows[] = {
      // /dev/full takes the buffered bytes and refuses them at the close.
      {"/dev/full", std::nullopt, "cannot write /dev/full: No space left on device"},
      {"/dev/null", std::string("/nonexistent"),
       "cannot write /dev/null: a report for a device is put together first in the temporary "
       "folder, TMPDIR=/nonexistent, and no file can be made there (No such file or "
       "directory): set TMPDIR to a folder that exists and may be written"},
  };
  for (const Row& row : rows) {
    const ScopedVariable tmpdir("TMPDIR", row.tmpdir);
    const ScopedVariable temp("TEMP", std::nullopt);
    std::string error;
    EXPECT_FALSE(writeConformJunit(row.device, {}, {}, 1.0, error)) << row.device;
    EXPECT_EQ(error, row.message);
    error.clear();
    EXPECT_FALSE(writeConformJunitNotJudged(row.device, "why", 1.0, error)) << row.device;
    EXPECT_EQ(error, row.message);
  }
}

}  // namespace
}  // namespace basestation

// The check made before a run, where a folder's permissions decide: a report
// is put together beside its file, so the folder must take a file even when
// the file is there; a recording, written in place, needs only the file.
// And what a device that refuses the bytes makes a report's write say.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "tools/handset/output/report_path.h"
#include "tools/handset/system/whole_file.h"

namespace basestation {
namespace {

TEST(ReportPath, AFileInAFolderThatTakesNoFileTakesOnlyWhatIsWrittenInPlace) {
  // Root writes in any folder: the refusal cannot be seen.
  if (geteuid() == 0) GTEST_SKIP() << "root writes in a read-only folder";
  const std::string folder = ::testing::TempDir() + "report_path_read_only";
  const std::string path = folder + "/r.xml";
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::fclose(file);
  ASSERT_EQ(chmod(folder.c_str(), 0555), 0);

  std::string error;
  EXPECT_FALSE(checkOutputPath(path, error, OutputWrite::kWhole));
  EXPECT_EQ(error, "cannot write " + path + ": Permission denied");
  error.clear();
  EXPECT_TRUE(checkOutputPath(path, error, OutputWrite::kInPlace)) << error;

  chmod(folder.c_str(), 0755);
  std::remove(path.c_str());
  rmdir(folder.c_str());
}

// A device that refuses what it is given, when the bytes went into a buffer
// first: the refusal comes at the flush or the close, and its own reason is
// told, not whatever errno held after the calls that followed.
TEST(WholeFile, ADeviceThatRefusesTheBytesSaysWhy) {
  for (const std::string& content : {std::string("short\n"), std::string(100000, 'x')}) {
    std::string reason;
    EXPECT_FALSE(writeFileWhole("/dev/full", content, reason));
    EXPECT_EQ(reason, "No space left on device") << content.size() << " bytes";
  }
}

}  // namespace
}  // namespace basestation

// Files written whole: the temporary beside the file replaces it only once
// complete, and is never left behind.
#include "tools/handset/system/whole_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace basestation {
namespace {

// Binary mode keeps line ends as they were written. A file that cannot be opened reads as an empty
// string, so comparing with non-empty content also shows that the file is there.
std::string contentOf(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// True only if the path can be opened for reading.
bool exists(const std::string& path) {
  return std::ifstream(path).good();
}

TEST(PathKind, TellsNothingAFileAndAFolderApart) {
  const std::string folder = ::testing::TempDir();
  const std::string file = folder + "path_kind_file.txt";
  // The unnamed stream creates an empty file and closes it at the end of the statement, before its
  // kind is asked for.
  ASSERT_TRUE(std::ofstream(file).good());
  EXPECT_EQ(pathKind(file), PathKind::kFile);
  EXPECT_EQ(pathKind(folder + "path_kind_none.txt"), PathKind::kNone);
  EXPECT_EQ(pathKind(folder + "no-such-folder/x.txt"), PathKind::kNone);
  // TempDir() ends in a separator; dropping that last character asks about the bare folder name.
  EXPECT_EQ(pathKind(folder.substr(0, folder.size() - 1)), PathKind::kFolder);
  std::remove(file.c_str());
}

// The dot goes after the last separator, be it a slash or a backslash, and the suffix goes after
// the whole name, extension included.
TEST(BesidePath, IsHiddenInTheSameFolder) {
  EXPECT_EQ(besidePath("r.xml", ".partial"), ".r.xml.partial");
  EXPECT_EQ(besidePath("out/r.xml", ".probe"), "out/.r.xml.probe");
  EXPECT_EQ(besidePath("C:\\out\\r.xml", ".partial"), "C:\\out\\.r.xml.partial");
}

// A finished file replaces the old one; one that failed, or was dropped
// unfinished, leaves it as it was. No temporary stays either way.
TEST(WholeFile, ReplacesTheFileOnlyWhenFinishedWhole) {
  const std::string path = ::testing::TempDir() + "whole_file.txt";
  const std::string partial = besidePath(path, ".partial");
  std::string reason;
  ASSERT_TRUE(writeFileWhole(path, "first\n", reason)) << reason;
  EXPECT_EQ(contentOf(path), "first\n");
  EXPECT_FALSE(exists(partial));

  ASSERT_TRUE(writeFileWhole(path, "second, longer\n", reason)) << reason;
  EXPECT_EQ(contentOf(path), "second, longer\n");

  {
    WholeFile failed(path);
    ASSERT_TRUE(failed.opened());
    EXPECT_TRUE(failed.write("half"));
    // Stands in for a write error of the system: from here on writes are refused, and finish()
    // must give this error's text as the reason.
    failed.fail(EIO);
    EXPECT_FALSE(failed.write("more"));
    EXPECT_FALSE(failed.finish(reason));
    EXPECT_EQ(reason, std::strerror(EIO));
  }
  {
    // Never finished: its destructor, run at the closing brace, has to drop the temporary before
    // the checks below look for it.
    WholeFile dropped(path);
    ASSERT_TRUE(dropped.opened());
    EXPECT_TRUE(dropped.write("half"));
  }
  EXPECT_EQ(contentOf(path), "second, longer\n");
  EXPECT_FALSE(exists(partial));
  std::remove(path.c_str());
}

TEST(WholeFile, AFolderThatIsNotThereSaysWhy) {
  std::string reason;
  EXPECT_FALSE(writeFileWhole(::testing::TempDir() + "no-such-folder/r.txt", "x", reason));
  EXPECT_EQ(reason, "No such file or directory");
}

}  // namespace
}  // namespace basestation

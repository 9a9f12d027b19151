// TextBuffer: a fixed store that never writes past its storage, whatever it
// is given, and whose clear() zeroes its text without shortening it.
#include "station/text_buffer.h"

#include <gtest/gtest.h>

#include <string>

namespace basestation {
namespace {

struct AssignCase {
  std::size_t capacity;
  std::string text;
  std::string kept;
};

TEST(TextBuffer, AssignNeverWritesPastTheStorage) {
  const AssignCase cases[] = {
      {10, "", ""},
      {10, "5550001", "5550001"},
      {10, "0123456789", "0123456789"},
      {10, "0123456789AB", "0123456789"},
      {21, "123456789012345678901", "123456789012345678901"},
      {0, "x", ""},
  };
  for (const AssignCase& c : cases) {
    TextBuffer buffer(c.capacity);
    EXPECT_EQ(std::string(buffer.c_str(), c.capacity), std::string(c.capacity, '\0'));
    // A fresh buffer's length is its whole capacity, so clear() zeroes all of
    // it (ASan sees a byte too many) and keeps that length.
    buffer.clear();
    EXPECT_EQ(buffer.length(), c.capacity);
    EXPECT_EQ(&buffer.assign(c.text.c_str()), &buffer);
    EXPECT_EQ(buffer.c_str(), c.kept);
    EXPECT_EQ(buffer.length(), c.kept.size());
    buffer.clear();
    EXPECT_EQ(std::string(buffer.c_str(), c.kept.size()), std::string(c.kept.size(), '\0'));
    EXPECT_EQ(buffer.length(), c.kept.size());  // zeroed, not shortened
  }
}

}  // namespace
}  // namespace basestation

// Output through a bounded queue for a reader that may stop reading: a
// reader held up loses lines past the bound, each gap told in a line of the
// stream's own, before the next line written; the lines kept are never lost.
#include "tools/handset/output/queued_output.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace basestation {
namespace {

// A reader that takes nothing until let go: each write waits for it.
class HeldReader {
 public:
  QueuedOutput::Sink sink() {
    return [this](const std::string& text) {
      std::unique_lock<std::mutex> hold(lock_);
      wake_.wait(hold, [this] { return reading_; });
      taken_.push_back(text);
      wake_.notify_all();
    };
  }
  void letGo() {
    const std::lock_guard<std::mutex> hold(lock_);
    reading_ = true;
    wake_.notify_all();
  }
  void waitFor(std::size_t count) {
    std::unique_lock<std::mutex> hold(lock_);
    wake_.wait(hold, [&] { return taken_.size() >= count; });
  }
  std::vector<std::string> taken() {
    const std::lock_guard<std::mutex> hold(lock_);
    return taken_;
  }

 private:
  std::mutex lock_;
  std::condition_variable wake_;
  bool reading_ = false;
  std::vector<std::string> taken_;
};

std::string told(std::size_t lines) {
  return "dropped " + std::to_string(lines) + "\n";
}

// Ten-byte lines, "line NNNN\n".
std::string numbered(int n) {
  std::string digits = std::to_string(n);
  return "line " + std::string(4 - digits.size(), '0') + digits + "\n";
}

// The bound counts the line the reader holds: with the reader held, ten
// lines of ten bytes fit in 100, the rest are dropped; the lines kept come
// past the bound, after the count of the gap.
TEST(QueuedOutput, AHeldReaderLosesLinesPastTheBoundNeverTheKeptOnes) {
  HeldReader reader;
  QueuedOutput out(reader.sink(), told, 100);
  for (int n = 0; n < 50; ++n) out.write(numbered(n));
  out.writeKept("recorded\n");
  out.writeKept("summary\n");
  out.write(numbered(50));  // past the bound again
  reader.letGo();
  out.finish();
  std::vector<std::string> expected;
  for (int n = 0; n < 10; ++n) expected.push_back(numbered(n));
  expected.insert(expected.end(), {"dropped 40\n", "recorded\n", "summary\n", "dropped 1\n"});
  EXPECT_EQ(reader.taken(), expected);
  EXPECT_EQ(out.dropped(), 41U);
}

// A reader that reads again gets the count of the gap where it was, before
// the next line; with no gap, no count.
TEST(QueuedOutput, TheGapIsToldWhereItWas) {
  HeldReader reader;
  QueuedOutput out(reader.sink(), told, 100);
  for (int n = 0; n < 15; ++n) out.write(numbered(n));
  reader.letGo();
  reader.waitFor(10);
  out.write(numbered(15));
  out.write(numbered(16));
  out.finish();
  std::vector<std::string> expected;
  for (int n = 0; n < 10; ++n) expected.push_back(numbered(n));
  expected.insert(expected.end(), {"dropped 5\n", numbered(15), numbered(16)});
  EXPECT_EQ(reader.taken(), expected);
  EXPECT_EQ(out.dropped(), 5U);

  HeldReader quick;
  quick.letGo();
  QueuedOutput all(quick.sink(), told, 100);
  for (int n = 0; n < 3; ++n) all.write(numbered(n));
  all.finish();
  EXPECT_EQ(quick.taken(), (std::vector<std::string>{numbered(0), numbered(1), numbered(2)}));
  EXPECT_EQ(all.dropped(), 0U);
}

}  // namespace
}  // namespace basestation

// Output for a reader that may stop reading (a pipe into `sleep`, `less`
// left open, a paused terminal): a thread of its own writes it, through a
// bounded queue, so whoever produces it never waits. Past the bound, lines
// are dropped and counted, and the count told once the reader reads again.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace basestation {

// Text queued and not yet written before lines are dropped.
constexpr std::size_t kQueuedOutputBytes = 1024 * 1024;

class QueuedOutput {
 public:
  // Writes to `out` through writeOutput and flushOutput, which remember a
  // failure for the end.
  explicit QueuedOutput(std::FILE* out, std::size_t limit = kQueuedOutputBytes);
  ~QueuedOutput();
  QueuedOutput(const QueuedOutput&) = delete;
  QueuedOutput& operator=(const QueuedOutput&) = delete;

  // One or more whole lines.
  void write(std::string text);
  // Waits until everything queued is written (a reader that never reads
  // again holds this until it goes), then stops the thread.
  void finish();

 private:
  void run();
  // Queues the count of lines dropped since the last told, if any; under
  // the lock.
  void tellDropped();

  std::FILE* out_;
  std::size_t limit_;
  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<std::string> queue_;
  std::size_t queued_ = 0;
  std::size_t untold_ = 0;  // dropped since the last count written
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace basestation

// Output for a reader that may stop reading (a pipe into `sleep`, `less`
// left open, a paused terminal): a thread of its own writes it, through a
// bounded queue, so whoever produces it never waits. Past the bound, lines
// are dropped and counted, and the count told, in a line of the stream's own
// format, before the next line that is written; lines that end the output
// are never dropped.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace basestation {

// Text queued and not yet written before lines are dropped.
constexpr std::size_t kQueuedOutputBytes = 1024 * 1024;
// How long the writer gathers lines after writing some, before it writes
// those that came: lines come in bursts (a relay's traffic), and a writer
// woken for each line would cost its producer a wake-up of another thread a
// line. The first line after a quiet spell is written at once.
constexpr auto kQueuedOutputGather = std::chrono::milliseconds(10);

class QueuedOutput {
 public:
  // Writes what was queued; may wait as long as the reader does.
  using Sink = std::function<void(const std::string& text)>;
  // The line (with its end) that tells `lines` lines were dropped.
  using DroppedLine = std::function<std::string(std::size_t lines)>;

  QueuedOutput(Sink sink, DroppedLine dropped, std::size_t limit = kQueuedOutputBytes);
  ~QueuedOutput();
  QueuedOutput(const QueuedOutput&) = delete;
  QueuedOutput& operator=(const QueuedOutput&) = delete;

  // One or more whole lines, dropped past the bound.
  void write(std::string text);
  // Lines that are never dropped, past the bound too: the few that end the
  // output, whose reader is waited for anyway.
  void writeKept(std::string text);
  // Waits until everything queued is written (a reader that never reads
  // again holds this until it goes), then stops the thread.
  void finish();
  // The lines dropped so far.
  std::size_t dropped();

 private:
  void run();
  void queue(std::string text, bool kept);
  // Queues the count of lines dropped since the last told, if any; under
  // the lock.
  void tellDropped();

  Sink sink_;
  DroppedLine droppedLine_;
  std::size_t limit_;
  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<std::string> queue_;
  std::size_t queued_ = 0;
  std::size_t untold_ = 0;   // dropped since the last count written
  std::size_t dropped_ = 0;  // dropped in all
  bool stopping_ = false;
  bool idle_ = false;  // the writer waits for a line, to be woken for it
  std::thread thread_;
};

// A sink that writes to `out` through writeOutput and flushOutput, which
// remember a failure for the end.
QueuedOutput::Sink fileSink(std::FILE* out);

}  // namespace basestation

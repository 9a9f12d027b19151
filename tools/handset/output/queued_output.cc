#include "tools/handset/output/queued_output.h"

#include <utility>

#include "tools/handset/output/output.h"

namespace basestation {

QueuedOutput::QueuedOutput(Sink sink, DroppedLine dropped, std::size_t limit)
    : sink_(std::move(sink)),
      droppedLine_(std::move(dropped)),
      limit_(limit),
      thread_([this] { run(); }) {}

QueuedOutput::~QueuedOutput() {
  finish();
}

void QueuedOutput::write(std::string text) {
  queue(std::move(text), false);
}

void QueuedOutput::writeKept(std::string text) {
  queue(std::move(text), true);
}

void QueuedOutput::queue(std::string text, bool kept) {
  bool wake = false;
  {
    const std::lock_guard<std::mutex> hold(lock_);
    if (stopping_) return;
    if (!kept && queued_ + text.size() > limit_) {
      ++untold_;
      ++dropped_;
      return;
    }
    // Told where the gap is, before the first line after it.
    tellDropped();
    queued_ += text.size();
    queue_.push_back(std::move(text));
    wake = idle_;
  }
  if (wake) wake_.notify_one();
}

void QueuedOutput::finish() {
  {
    const std::lock_guard<std::mutex> hold(lock_);
    if (stopping_ && !thread_.joinable()) return;
    tellDropped();
    stopping_ = true;
  }
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
}

std::size_t QueuedOutput::dropped() {
  const std::lock_guard<std::mutex> hold(lock_);
  return dropped_;
}

void QueuedOutput::tellDropped() {
  if (untold_ == 0) return;
  std::string told = droppedLine_(untold_);
  queued_ += told.size();
  queue_.push_back(std::move(told));
  untold_ = 0;
}

void QueuedOutput::run() {
  std::unique_lock<std::mutex> hold(lock_);
  bool gathering = false;  // lines were just written: more are likely to follow
  for (;;) {
    // Lines that come meanwhile are queued without waking this thread.
    if (gathering) wake_.wait_for(hold, kQueuedOutputGather, [this] { return stopping_; });
    if (queue_.empty()) {
      if (stopping_) return;
      if (!gathering) {
        idle_ = true;
        wake_.wait(hold, [this] { return stopping_ || !queue_.empty(); });
        idle_ = false;
      }
      gathering = false;
      continue;
    }
    std::deque<std::string> lines;
    lines.swap(queue_);
    // Written outside the lock, which the producer must never wait for
    // long: the write is where a reader that does not read holds the
    // thread, and only the thread. Each line stays counted in the bound
    // until it is written, as one queued.
    for (const std::string& line : lines) {
      hold.unlock();
      sink_(line);
      hold.lock();
      queued_ -= line.size();
    }
    gathering = true;
  }
}

QueuedOutput::Sink fileSink(std::FILE* out) {
  return [out](const std::string& text) {
    writeOutput(out, text);
    flushOutput(out);
  };
}

}  // namespace basestation

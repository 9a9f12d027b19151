#include "tools/handset/interrupt.h"

#include <atomic>
#include <csignal>

namespace basestation {

namespace {

// Lock-free, so the handler may set it and the load threads may read it.
std::atomic<bool> interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler needs a lock-free flag");

void onInterrupt(int) {
  interrupted = true;
}

}  // namespace

InterruptCatcher::InterruptCatcher() {
  std::signal(SIGINT, onInterrupt);
}

InterruptCatcher::~InterruptCatcher() {
  std::signal(SIGINT, SIG_DFL);
}

bool interruptRequested() {
  return interrupted;
}

void requestInterrupt() {
  interrupted = true;
}

void clearInterrupt() {
  interrupted = false;
}

}  // namespace basestation

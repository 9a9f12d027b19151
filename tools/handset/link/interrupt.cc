#include "tools/handset/link/interrupt.h"

#include <atomic>
#include <csignal>

namespace basestation {

namespace {

// Lock-free, so the handler may set it and the load threads may read it.
std::atomic<bool> interrupted{false};
std::atomic<int> caughtSignal{0};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler needs a lock-free flag");
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free flag");

void onInterrupt(int signal) {
  caughtSignal = signal;
  interrupted = true;
}

}  // namespace

InterruptCatcher::InterruptCatcher() : previous_(std::signal(SIGINT, onInterrupt)) {
  // A Ctrl-C meant for the foreground job is not ours to act on.
  if (previous_ == SIG_IGN) std::signal(SIGINT, SIG_IGN);
}

InterruptCatcher::~InterruptCatcher() {
  if (previous_ != SIG_ERR) std::signal(SIGINT, previous_);
}

TerminateCatcher::TerminateCatcher() : previous_(std::signal(SIGTERM, onInterrupt)) {
  if (previous_ == SIG_IGN) std::signal(SIGTERM, SIG_IGN);
}

TerminateCatcher::~TerminateCatcher() {
  if (previous_ != SIG_ERR) std::signal(SIGTERM, previous_);
}

int interruptSignal() {
  return interrupted ? (caughtSignal != 0 ? caughtSignal.load() : SIGINT) : 0;
}

bool interruptRequested() {
  return interrupted;
}

void clearInterrupt() {
  interrupted = false;
  caughtSignal = 0;
}

}  // namespace basestation

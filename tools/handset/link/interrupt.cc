#include "tools/handset/link/interrupt.h"

#include <atomic>
#include <csignal>

namespace basestation {

namespace {

// Lock-free, so the handler may set it and the load threads may read it.
std::atomic<bool> interrupted{false};
std::atomic<bool> terminated{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler needs a lock-free flag");

void onInterrupt(int) {
  interrupted = true;
}

void onTerminate(int) {
  terminated = true;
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

TerminationCatcher::TerminationCatcher() : previous_(std::signal(SIGTERM, onTerminate)) {
  // Whoever started us with SIGTERM ignored wants us to outlive it.
  if (previous_ == SIG_IGN) std::signal(SIGTERM, SIG_IGN);
}

TerminationCatcher::~TerminationCatcher() {
  if (previous_ != SIG_ERR) std::signal(SIGTERM, previous_);
}

bool interruptRequested() {
  return interrupted;
}

void requestInterrupt() {
  interrupted = true;
}

bool terminationRequested() {
  return terminated;
}

void clearInterrupt() {
  interrupted = false;
  terminated = false;
}

}  // namespace basestation

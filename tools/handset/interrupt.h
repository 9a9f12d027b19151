// Ctrl-C while the handset waits on the station: the wait ends at its next
// wake-up, the spinner is cleared and the program ends with status 130.
// Outside those waits Ctrl-C keeps its default action.
#pragma once

namespace basestation {

// Catches SIGINT for as long as it lives; the default action returns after.
class InterruptCatcher {
 public:
  InterruptCatcher();
  ~InterruptCatcher();
  InterruptCatcher(const InterruptCatcher&) = delete;
  InterruptCatcher& operator=(const InterruptCatcher&) = delete;
};

// True once Ctrl-C was caught (or requestInterrupt called).
bool interruptRequested();
// What a caught Ctrl-C does; tests use it directly.
void requestInterrupt();
void clearInterrupt();

}  // namespace basestation

// Ctrl-C while the handset waits on the station: the wait ends at its next
// wake-up, the spinner is cleared and the program ends with status 130.
// Outside those waits Ctrl-C keeps the action the handset was started with;
// an ignored Ctrl-C (a shell's background job) stays ignored throughout.
#pragma once

namespace basestation {

// Catches SIGINT for as long as it lives, unless it was ignored; the action
// it found is put back after.
class InterruptCatcher {
 public:
  InterruptCatcher();
  ~InterruptCatcher();
  InterruptCatcher(const InterruptCatcher&) = delete;
  InterruptCatcher& operator=(const InterruptCatcher&) = delete;

 private:
  void (*previous_)(int);
};

// Catches SIGTERM as Ctrl-C for as long as it lives, unless it was ignored:
// for a run that must stop what it started before it ends.
class TerminateCatcher {
 public:
  TerminateCatcher();
  ~TerminateCatcher();
  TerminateCatcher(const TerminateCatcher&) = delete;
  TerminateCatcher& operator=(const TerminateCatcher&) = delete;

 private:
  void (*previous_)(int);
};

// The signal that asked for the interrupt (SIGINT or SIGTERM), 0 for none.
int interruptSignal();

// True once Ctrl-C (or, while a TerminateCatcher lives, SIGTERM) was caught.
bool interruptRequested();
void clearInterrupt();

}  // namespace basestation

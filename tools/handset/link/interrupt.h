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

// Catches SIGTERM as Ctrl-C for as long as it lives, for a program that a
// service manager or a CI job stops that way, unless it was ignored; the
// action it found is put back after.
class TerminationCatcher {
 public:
  TerminationCatcher();
  ~TerminationCatcher();
  TerminationCatcher(const TerminationCatcher&) = delete;
  TerminationCatcher& operator=(const TerminationCatcher&) = delete;

 private:
  void (*previous_)(int);
};

// True once Ctrl-C or SIGTERM was caught (or requestInterrupt called).
bool interruptRequested();
// True when what was caught was SIGTERM, which ends with its own status.
bool terminationRequested();
// What a caught Ctrl-C does; tests use it directly.
void requestInterrupt();
void clearInterrupt();

}  // namespace basestation

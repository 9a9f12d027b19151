// A program started by a command line, with every process it starts (a job
// object on Windows; on Linux a keeper process that reaps them all and, for
// a station in a network of its own, a PID namespace), which ends with the
// tool however the tool ends, and with
// its standard output and error drained all the time into a bounded tail:
// how a tool that tests a station starts one of its own, reads its
// end-of-run lines and exit status, and leaves nothing of it behind. The
// platform parts live in one source per platform, the rest in
// child_process.cc.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "tools/handset/system/clock.h"

namespace basestation {

// How often a wait for a process (its end, its output's close, its group's
// end) looks again.
constexpr std::chrono::milliseconds kProcessWaitStep{20};
// How long the processes of a killed group may take to be gone.
constexpr std::chrono::seconds kKilledWait{2};

// How much of each output stream is kept: its last bytes.
constexpr std::size_t kOutputTail = 64 * 1024;

// The kept tails of a process's standard output (0) and error (1): written
// by the thread that drains the pipes, read by the suite at any time.
class OutputTails {
 public:
  void keep(int stream, const char* bytes, std::size_t size) {
    const std::lock_guard<std::mutex> lock(mutex_);
    std::string& text = text_[stream];
    text.append(bytes, size);
    // Only the tail is kept: the end-of-run lines are what is judged.
    if (text.size() > 2 * kOutputTail) text.erase(0, text.size() - kOutputTail);
  }
  std::string tail(int stream) const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return text_[stream];
  }

 private:
  mutable std::mutex mutex_;
  std::string text_[2];
};

// Variables set for a child on top of the tool's own environment.
using ChildEnvironment = std::vector<std::pair<std::string, std::string>>;

class ChildProcess {
 public:
  // Starts `command` through the platform's shell, standard input on the null
  // device, with `extra` added to its environment. nullptr with the reason
  // in `error` when it cannot be started.
  // The thread that starts it outlives it: on Linux the keeper ends the
  // command when that thread ends (its parent-death signal is the
  // thread's), so a case starts and stops its command on one thread.
  static std::unique_ptr<ChildProcess> start(const std::string& command, std::string& error,
                                             const ChildEnvironment& extra = {});
  // The same, the process first joining `network` (a PrivateNetwork's
  // handle; -1 for the tool's own), where the platform has such networks.
  static std::unique_ptr<ChildProcess> start(const std::string& command, int network,
                                             std::string& error,
                                             const ChildEnvironment& extra = {});
  // Stops whatever is left of the group (see stop).
  virtual ~ChildProcess() = default;

  // Waits up to `timeout` for the process to end and its output to close.
  // True once it has ended; exitStatus() is then valid.
  bool wait(std::chrono::milliseconds timeout);
  // True once the process the command started has ended.
  virtual bool ended() = 0;
  // True while any process of it lives: what the command started in the
  // background too, also in a session of its own (zombies are not alive).
  virtual bool running() = 0;
  // The exit status, or -1 when a signal ended it (signal() tells which).
  virtual int exitStatus() const = 0;
  virtual int signal() const = 0;
  // The last kOutputTail bytes (at least) the process wrote so far on its
  // standard output and error.
  virtual std::string standardOutput() const = 0;
  virtual std::string standardError() const = 0;
  // Ends the process and every process it started: asked to end, then
  // killed once `grace` has passed. False if some process could not be
  // ended.
  virtual bool stop(std::chrono::milliseconds grace) = 0;
  // How many processes were still running when stop() found the command's
  // own process ended: what it left behind (0 too when it had not ended).
  virtual int leftBehind() const = 0;

 protected:
  // True once both output pipes have closed: every writer is gone.
  virtual bool outputClosed() const = 0;
  // Pauses for at most `step`, sooner when the process ends meanwhile (where
  // the platform can wait on that).
  virtual void pause(std::chrono::milliseconds step) = 0;
};

}  // namespace basestation

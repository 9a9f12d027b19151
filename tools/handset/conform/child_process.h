// A program started by a command line, with its standard output and error
// read into memory: how a tool that tests a station starts one of its own and
// reads its end-of-run lines and exit status. The platform parts live in one
// source per platform.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

namespace basestation {

// How much of each output stream is kept: its last bytes.
constexpr std::size_t kOutputTail = 64 * 1024;

class ChildProcess {
 public:
  // Starts `command` through the platform's shell, standard input on the null
  // device. nullptr with the reason in `error` when it cannot be started.
  static std::unique_ptr<ChildProcess> start(const std::string& command, std::string& error);
  virtual ~ChildProcess() = default;

  // Waits up to `timeout` for the process to end and its output to close.
  // True once it has ended; exitStatus() is then valid.
  virtual bool wait(std::chrono::milliseconds timeout) = 0;
  // The exit status, or -1 when a signal ended it (signal() tells which).
  virtual int exitStatus() const = 0;
  virtual int signal() const = 0;
  // The last kOutputTail bytes (at least) the process wrote so far on its
  // standard output and error.
  virtual std::string standardOutput() const = 0;
  virtual std::string standardError() const = 0;
  // Ends the process and every process it started, at once.
  virtual void kill() = 0;
};

}  // namespace basestation

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tools/handset/conform/child_process.h"

namespace basestation {

namespace {

using Clock = std::chrono::steady_clock;

class PosixChild : public ChildProcess {
 public:
  PosixChild(pid_t pid, int out, int err) : pid_(pid), pipes_{out, err} {}
  ~PosixChild() override {
    kill();
    for (int& fd : pipes_) {
      if (fd != -1) ::close(fd);
    }
  }

  bool wait(std::chrono::milliseconds timeout) override {
    const Clock::time_point deadline = Clock::now() + timeout;
    // The output closes when the process ends (or hands it on); reading it
    // is also what keeps a chatty process from blocking on a full pipe.
    for (;;) {
      reap();
      if (ended_ && pipes_[0] == -1 && pipes_[1] == -1) return true;
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return ended_;
      // Short steps, so an end is seen also while a child of the process
      // (a Wine server) still holds the pipes open.
      pump(static_cast<int>(left < 50 ? left : 50));
    }
  }

  int exitStatus() const override { return status_; }
  int signal() const override { return signal_; }
  std::string standardOutput() const override { return text_[0]; }
  std::string standardError() const override { return text_[1]; }

  void kill() override {
    if (!ended_) {
      ::kill(-pid_, SIGKILL);
      int status = 0;
      while (::waitpid(pid_, &status, 0) == -1 && errno == EINTR) {
      }
      record(status);
    }
  }

 private:
  void reap() {
    if (ended_) return;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) record(status);
  }

  void record(int status) {
    ended_ = true;
    if (WIFEXITED(status)) {
      status_ = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
      status_ = -1;
      signal_ = WTERMSIG(status);
    }
  }

  // Reads what the pipes hold, waiting up to `millis` for something.
  void pump(int millis) {
    pollfd entries[2];
    for (int i = 0; i < 2; ++i) entries[i] = pollfd{pipes_[i], POLLIN, 0};
    if (::poll(entries, 2, millis) <= 0) return;
    for (int i = 0; i < 2; ++i) {
      if (pipes_[i] == -1 || entries[i].revents == 0) continue;
      char chunk[4096];
      const ssize_t got = ::read(pipes_[i], chunk, sizeof chunk);
      if (got > 0) {
        text_[i].append(chunk, static_cast<std::size_t>(got));
        // Only the tail is kept: the end-of-run lines are what is judged.
        if (text_[i].size() > 2 * kOutputTail) text_[i].erase(0, text_[i].size() - kOutputTail);
      } else if (got == 0 || errno != EINTR) {
        ::close(pipes_[i]);
        pipes_[i] = -1;
      }
    }
  }

  pid_t pid_;
  int pipes_[2];
  std::string text_[2];
  bool ended_ = false;
  int status_ = -1;
  int signal_ = 0;
};

}  // namespace

std::unique_ptr<ChildProcess> ChildProcess::start(const std::string& command, std::string& error) {
  int out[2];
  int err[2];
  if (::pipe2(out, O_CLOEXEC) == -1) {
    error = std::string("cannot make a pipe: ") + std::strerror(errno);
    return nullptr;
  }
  if (::pipe2(err, O_CLOEXEC) == -1) {
    error = std::string("cannot make a pipe: ") + std::strerror(errno);
    ::close(out[0]);
    ::close(out[1]);
    return nullptr;
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    // A group of its own, so kill() reaches whatever the shell starts.
    ::setpgid(0, 0);
    const int null = ::open("/dev/null", O_RDONLY);
    ::dup2(null, 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    // The station inherits default signal dispositions, not ours.
    ::signal(SIGPIPE, SIG_DFL);
    ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  if (pid == -1) {
    error = std::string("cannot start a process: ") + std::strerror(errno);
    ::close(out[0]);
    ::close(err[0]);
    return nullptr;
  }
  ::setpgid(pid, pid);
  return std::make_unique<PosixChild>(pid, out[0], err[0]);
}

}  // namespace basestation

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tools/handset/system/child_process.h"

namespace basestation {

namespace {

using namespace std::chrono_literals;

class PosixChild : public ChildProcess {
 public:
  PosixChild(pid_t pid, int out, int err) : pid_(pid), pipes_{out, err} {
    // Drained from the start, so a chatty process never blocks on a full
    // pipe while the cases run.
    drainer_ = std::thread([this] { drain(); });
  }
  ~PosixChild() override {
    stop(0ms);
    stopping_ = true;
    drainer_.join();
    for (int fd : pipes_) {
      if (fd != -1) ::close(fd);
    }
  }

  bool ended() override {
    const std::lock_guard<std::mutex> lock(statusMutex_);
    reap(WNOHANG);
    return ended_;
  }

  int exitStatus() const override { return status_; }
  int signal() const override { return signal_; }
  std::string standardOutput() const override { return tails_.tail(0); }
  std::string standardError() const override { return tails_.tail(1); }

  bool running() override { return groupAlive(); }

  bool stop(std::chrono::milliseconds grace) override {
    if (!groupAlive()) return true;
    ::kill(-pid_, SIGTERM);
    const Clock::time_point deadline = Clock::now() + grace;
    while (groupAlive() && Clock::now() < deadline) std::this_thread::sleep_for(kProcessWaitStep);
    if (groupAlive()) ::kill(-pid_, SIGKILL);
    // Processes of the group that are not ours are reaped by whoever
    // inherited them: a moment's wait for them to go.
    const Clock::time_point gone = Clock::now() + kKilledWait;
    while (groupAlive() && Clock::now() < gone) std::this_thread::sleep_for(kProcessWaitStep);
    return !groupAlive();
  }

 protected:
  bool outputClosed() const override { return drained_; }
  void pause(std::chrono::milliseconds step) override { std::this_thread::sleep_for(step); }

 private:
  // True while some process of the group lives (the leader once reaped).
  bool groupAlive() {
    {
      const std::lock_guard<std::mutex> lock(statusMutex_);
      reap(WNOHANG);
    }
    return ::kill(-pid_, 0) == 0;
  }

  void reap(int options) {
    if (ended_) return;
    int status = 0;
    if (::waitpid(pid_, &status, options) != pid_) return;
    ended_ = true;
    if (WIFEXITED(status)) {
      status_ = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
      status_ = -1;
      signal_ = WTERMSIG(status);
    }
  }

  // Reads both pipes until both close (or the object goes).
  void drain() {
    int open = 2;
    while (open > 0 && !stopping_) {
      pollfd entries[2];
      for (int i = 0; i < 2; ++i) entries[i] = pollfd{pipes_[i], POLLIN, 0};
      if (::poll(entries, 2, 100) <= 0) continue;
      for (int i = 0; i < 2; ++i) {
        if (pipes_[i] == -1 || entries[i].revents == 0) continue;
        char chunk[4096];
        const ssize_t got = ::read(pipes_[i], chunk, sizeof chunk);
        if (got > 0) {
          tails_.keep(i, chunk, static_cast<std::size_t>(got));
        } else if (got == 0 || errno != EINTR) {
          ::close(pipes_[i]);
          pipes_[i] = -1;
          --open;
        }
      }
    }
    drained_ = open == 0;
  }

  pid_t pid_;
  int pipes_[2];
  std::thread drainer_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> drained_{false};
  OutputTails tails_;
  std::mutex statusMutex_;
  bool ended_ = false;
  int status_ = -1;
  int signal_ = 0;
};

// The tool's environment with `extra` set over it, built before the fork:
// the child may only exec, as other threads may hold the allocator's lock.
std::vector<std::string> environmentWith(const ChildEnvironment& extra) {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const std::string name = text.substr(0, text.find('='));
    bool replaced = false;
    for (const auto& [key, value] : extra) replaced = replaced || key == name;
    if (!replaced) entries.push_back(text);
  }
  for (const auto& [key, value] : extra) entries.push_back(key + "=" + value);
  return entries;
}

// Two pipes for the child's standard output and error, closed on exec in
// the tool; false with the reason in `error`, nothing left open.
bool makePipes(int (&out)[2], int (&err)[2], std::string& error) {
  if (::pipe2(out, O_CLOEXEC) == -1) {
    error = std::string("cannot make a pipe: ") + std::strerror(errno);
    return false;
  }
  if (::pipe2(err, O_CLOEXEC) == -1) {
    error = std::string("cannot make a pipe: ") + std::strerror(errno);
    ::close(out[0]);
    ::close(out[1]);
    return false;
  }
  return true;
}

// In the forked child: its own group, standard input on the null device and
// the pipes as output and error, the station's `network` joined (-1: none),
// then `sh -c` runs the command. Only calls safe after a fork in a process
// with threads.
[[noreturn]] void runInChild(char* const arguments[], char* const environment[], int out, int err,
                             int network) {
  // A group of its own, so stop() reaches whatever the shell starts.
  ::setpgid(0, 0);
  const int null = ::open("/dev/null", O_RDONLY);
  ::dup2(null, 0);
  ::dup2(out, 1);
  ::dup2(err, 2);
  // Joined before the descriptors go: the namespace is one of them.
  if (network != -1 && ::setns(network, CLONE_NEWNET) == -1) {
    static const char kWhy[] = "cannot join the station's network namespace\n";
    (void)!::write(2, kWhy, sizeof kWhy - 1);
    ::_exit(127);
  }
  // Only the three standard streams go with it: not the tool's sockets
  // (another case's connection would stay open for as long as the child
  // lives), nor anything else it holds.
  ::close_range(3, ~0U, 0);
  // The station inherits default signal dispositions, not ours.
  ::signal(SIGPIPE, SIG_DFL);
  ::signal(SIGINT, SIG_DFL);
  ::signal(SIGTERM, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::execve("/bin/sh", arguments, environment);
  ::_exit(127);
}

}  // namespace

std::unique_ptr<ChildProcess> ChildProcess::start(const std::string& command, int network,
                                                  std::string& error,
                                                  const ChildEnvironment& extra) {
  const std::vector<std::string> entries = environmentWith(extra);
  std::vector<char*> environment;
  for (const std::string& entry : entries) environment.push_back(const_cast<char*>(entry.c_str()));
  environment.push_back(nullptr);
  char shellName[] = "sh";
  char shellFlag[] = "-c";
  char* const arguments[] = {shellName, shellFlag, const_cast<char*>(command.c_str()), nullptr};
  int out[2];
  int err[2];
  if (!makePipes(out, err, error)) return nullptr;
  const pid_t pid = ::fork();
  if (pid == 0) runInChild(arguments, environment.data(), out[1], err[1], network);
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

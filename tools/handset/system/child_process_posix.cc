// The POSIX side of a started program. Between the tool and the command's
// shell stands a keeper: a small process of the tool's own that starts the
// shell, reaps every process of the command (orphans come to it: it is the
// init of a PID namespace of its own where one can be made, a subreaper
// otherwise), tells the shell's status, and ends every process the command
// left when it is told to, or when the tool goes, however it goes (its
// parent-death signal, or the status pipe's reader gone). It ends itself
// once the shell has ended and nothing of the command is left.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <time.h>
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

// The keeper's fixed descriptors: the status pipe it writes the shell's
// wait status to, and the signals it waits for.
constexpr int kStatusFd = 3;
constexpr int kSignalFd = 4;
// What the keeper is told by signals: SIGTERM (and SIGINT) asks every
// process of the command to end; SIGHUP kills them all now (also its
// parent-death signal: the tool is gone).
constexpr int kAskSignal = SIGTERM;
constexpr int kKillSignal = SIGHUP;
// The most processes of one command that are looked for at once.
constexpr int kMaxTracked = 1024;

// Reads a decimal number at `text`, moving past it; -1 for none.
long numberAt(const char*& text) {
  long value = -1;
  for (; *text >= '0' && *text <= '9'; ++text) value = (value < 0 ? 0 : value * 10) + (*text - '0');
  return value;
}

// The processes below `root`, from /proc (every parent as this process's
// namespace numbers it), into `found`: their count, at most kMaxTracked,
// and in `zombies` how many of them have ended unreaped. No allocation but
// the directory's: the keeper calls it.
int descendantsOf(pid_t root, pid_t (&found)[kMaxTracked], int& zombies) {
  int count = 0;
  zombies = 0;
  // Parents are found before their children only by chance of numbering, so
  // /proc is read again until a pass adds nothing.
  for (bool grew = true; grew && count < kMaxTracked;) {
    grew = false;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) return count;
    while (const dirent* entry = ::readdir(proc)) {
      const char* name = entry->d_name;
      const long pid = numberAt(name);
      if (pid <= 0 || *name != '\0' || name - entry->d_name > 10 || pid == root) continue;
      bool known = false;
      for (int i = 0; i < count && !known; ++i) known = found[i] == pid;
      if (known) continue;
      char path[32] = "/proc/";
      std::memcpy(path + 6, entry->d_name, static_cast<std::size_t>(name - entry->d_name));
      std::memcpy(path + 6 + (name - entry->d_name), "/stat", 6);
      const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
      if (fd == -1) continue;
      char stat[512];
      const ssize_t got = ::read(fd, stat, sizeof stat - 1);
      ::close(fd);
      if (got <= 0) continue;
      stat[got] = '\0';
      // "PID (NAME) STATE PARENT ...": the name may hold blanks and ')'.
      const char* field = std::strrchr(stat, ')');
      if (field == nullptr || field[1] != ' ' || field[2] == '\0' || field[3] != ' ') continue;
      const char state = field[2];
      field += 4;
      const long parent = numberAt(field);
      bool below = parent == root;
      for (int i = 0; i < count && !below; ++i) below = found[i] == parent;
      if (!below || count == kMaxTracked) continue;
      found[count++] = static_cast<pid_t>(pid);
      if (state == 'Z') ++zombies;
      grew = true;
    }
    ::closedir(proc);
  }
  return count;
}

// Sends `sig` to every process of the command, from the keeper.
void signalAll(int sig, bool pidNamespace) {
  if (pidNamespace) {
    // Its init: every other process of the namespace.
    ::kill(-1, sig);
    return;
  }
  pid_t found[kMaxTracked];
  int zombies = 0;
  const int count = descendantsOf(::getpid(), found, zombies);
  for (int i = 0; i < count; ++i) ::kill(found[i], sig);
}

struct KeeperState {
  pid_t shell = -1;
  bool shellDone = false;
  bool pidNamespace = false;
};

// Reaps every ended child; the shell's status goes to the tool. Ends the
// keeper once the shell has ended and no process of the command is left.
void reapAll(KeeperState& state) {
  for (;;) {
    int status = 0;
    const pid_t pid = ::waitpid(-1, &status, WNOHANG);
    if (pid == state.shell) {
      state.shellDone = true;
      (void)!::write(kStatusFd, &status, sizeof status);
    }
    if (pid > 0) continue;
    if (pid == -1 && errno == ECHILD && state.shellDone) ::_exit(0);
    return;
  }
}

// Kills every process of the command and ends once all are reaped; new ones
// a dying process started meanwhile are found by the next pass.
[[noreturn]] void killAll(KeeperState& state) {
  if (state.pidNamespace) ::_exit(0);  // the kernel ends the namespace with its init
  state.shellDone = true;
  for (;;) {
    signalAll(SIGKILL, false);
    reapAll(state);
    const timespec step{0, 10 * 1000 * 1000};
    ::nanosleep(&step, nullptr);
  }
}

void ignoreSignal(int) {}

// The shell, forked by the keeper: standard streams on `out` and `err`, the
// tool's own signal dispositions and mask undone, then `sh -c`.
[[noreturn]] void runShell(char* const arguments[], char* const environment[], int out, int err) {
  ::dup2(out, 1);
  ::dup2(err, 2);
  // Only the three standard streams go with it: not the tool's sockets
  // (another case's connection would stay open for as long as the child
  // lives), nor the keeper's own.
  ::close_range(3, ~0U, 0);
  for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGCHLD}) ::signal(sig, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::execve("/bin/sh", arguments, environment);
  ::_exit(127);
}

// The keeper's end when it cannot run the command: `why` on the command's
// standard error, and the status a shell gives a command it cannot run.
template <std::size_t N>
[[noreturn]] void failStart(const char (&why)[N]) {
  (void)!::write(2, why, N - 1);
  const int status = 127 << 8;
  (void)!::write(kStatusFd, &status, sizeof status);
  ::_exit(0);
}

struct KeeperPlan {
  char* const* arguments;
  char* const* environment;
  int out;
  int err;
  int status;
  int network;
  bool pidNamespace;
};

// A mount namespace for the keeper and its command, with a /proc of their
// PID namespace; the rest of the tree is theirs as before, and their mounts
// reach no one else.
void mountOwnProc() {
  if (::unshare(CLONE_NEWNS) != 0) return;
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return;
  ::mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr);
}

// The keeper, in the forked child. Only calls safe after a fork in a
// process with threads (the opendir of its /proc walks aside, which glibc's
// fork keeps safe).
[[noreturn]] void runKeeper(const KeeperPlan& plan) {
  // Its own group, so a Ctrl-C at the terminal is the tool's to act on.
  ::setpgid(0, 0);
  ::prctl(PR_SET_PDEATHSIG, kKillSignal);
  // Orphans of the command come to the keeper (an init gets them anyway).
  if (!plan.pidNamespace) ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  sigset_t told;
  sigemptyset(&told);
  for (int sig : {SIGCHLD, SIGTERM, SIGINT, SIGHUP}) {
    sigaddset(&told, sig);
    // A handler, not the default: an init gets no signal it has none for.
    struct sigaction action {};
    action.sa_handler = ignoreSignal;
    ::sigaction(sig, &action, nullptr);
  }
  ::sigprocmask(SIG_SETMASK, &told, nullptr);
  ::signal(SIGPIPE, SIG_IGN);  // the status pipe's reader may be gone
  // Joined before the descriptors move: the namespace is one of them.
  const bool joined = plan.network == -1 || ::setns(plan.network, CLONE_NEWNET) == 0;
  // The init of a PID namespace sees it through a /proc of its own: the
  // inherited one numbers the tool's namespace, so the command (a leak
  // checker reading /proc/PID/task, ps) and the keeper's own walk would read
  // other processes than theirs.
  if (plan.pidNamespace) mountOwnProc();
  const int null = ::open("/dev/null", O_RDONLY);
  ::dup2(null, 0);
  ::dup2(plan.out, 1);
  ::dup2(plan.err, 2);
  ::dup2(plan.status, kStatusFd);
  ::close_range(kStatusFd + 1, ~0U, 0);
  if (!joined) failStart("cannot join the station's network namespace\n");
  if (::signalfd(-1, &told, SFD_CLOEXEC | SFD_NONBLOCK) != kSignalFd)
    failStart("cannot wait for signals\n");
  KeeperState state;
  state.pidNamespace = plan.pidNamespace;
  state.shell = ::fork();
  if (state.shell == 0) runShell(plan.arguments, plan.environment, 1, 2);
  if (state.shell == -1) failStart("cannot start a process for the shell\n");
  // The output pipes are the command's: they close when its last process
  // is gone, not the keeper.
  ::dup2(0, 1);
  ::dup2(0, 2);
  for (;;) {
    // The status pipe reports an error once its reader, the tool, is gone.
    pollfd entries[2] = {{kSignalFd, POLLIN, 0}, {kStatusFd, 0, 0}};
    if (::poll(entries, 2, -1) == -1) continue;
    if (entries[1].revents != 0) killAll(state);
    signalfd_siginfo info;
    while (::read(kSignalFd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
      const int sig = static_cast<int>(info.ssi_signo);
      if (sig == kKillSignal) killAll(state);
      if (sig == SIGTERM || sig == SIGINT) signalAll(kAskSignal, state.pidNamespace);
      if (sig == SIGCHLD) reapAll(state);
    }
    reapAll(state);
  }
}

class PosixChild : public ChildProcess {
 public:
  PosixChild(pid_t keeper, int out, int err, int status)
      : keeper_(keeper), pipes_{out, err}, status_(status) {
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
    ::close(status_);
  }

  bool ended() override {
    const std::lock_guard<std::mutex> lock(statusMutex_);
    readStatus();
    return ended_;
  }

  int exitStatus() const override { return exitStatus_; }
  int signal() const override { return signal_; }
  std::string standardOutput() const override { return tails_.tail(0); }
  std::string standardError() const override { return tails_.tail(1); }
  int leftBehind() const override { return leftBehind_; }

  bool running() override {
    const std::lock_guard<std::mutex> lock(statusMutex_);
    return keeperAlive();
  }

  bool stop(std::chrono::milliseconds grace) override {
    if (!running()) return true;
    if (ended() && leftBehind_ == 0) {
      pid_t found[kMaxTracked];
      int zombies = 0;
      leftBehind_ = descendantsOf(keeper_, found, zombies) - zombies;
    }
    ::kill(keeper_, kAskSignal);
    if (!waitKeeper(grace)) ::kill(keeper_, kKillSignal);
    if (waitKeeper(kKilledWait)) return true;
    // A keeper that does not end: killed, and with it its PID namespace.
    ::kill(keeper_, SIGKILL);
    waitKeeper(kKilledWait);
    return false;
  }

 protected:
  bool outputClosed() const override { return drained_; }
  void pause(std::chrono::milliseconds step) override { std::this_thread::sleep_for(step); }

 private:
  bool waitKeeper(std::chrono::milliseconds limit) {
    const Clock::time_point deadline = Clock::now() + limit;
    while (running() && Clock::now() < deadline) std::this_thread::sleep_for(kProcessWaitStep);
    return !running();
  }

  // True until the keeper has ended (and is reaped): it lives as long as any
  // process of the command does, zombies reaped by it.
  bool keeperAlive() {
    if (!keeperEnded_ && ::waitpid(keeper_, nullptr, WNOHANG) == keeper_) keeperEnded_ = true;
    return !keeperEnded_;
  }

  // The shell's wait status, once the keeper sent it; a keeper gone without
  // it was killed, and the command with it.
  void readStatus() {
    if (ended_) return;
    int status = 0;
    const ssize_t got = ::read(status_, &status, sizeof status);
    if (got == static_cast<ssize_t>(sizeof status)) {
      ended_ = true;
      if (WIFEXITED(status)) {
        exitStatus_ = WEXITSTATUS(status);
      } else if (WIFSIGNALED(status)) {
        exitStatus_ = -1;
        signal_ = WTERMSIG(status);
      }
    } else if (got == 0) {
      ended_ = true;
      exitStatus_ = -1;
      signal_ = SIGKILL;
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

  pid_t keeper_;
  int pipes_[2];
  int status_;
  std::thread drainer_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> drained_{false};
  OutputTails tails_;
  std::mutex statusMutex_;
  bool keeperEnded_ = false;
  bool ended_ = false;
  int exitStatus_ = -1;
  int signal_ = 0;
  int leftBehind_ = 0;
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

// The pipes of the child's standard output and error and the keeper's
// status pipe, closed on exec in the tool; false with the reason in
// `error`, nothing left open.
bool makePipes(int (&pipes)[3][2], std::string& error) {
  for (int i = 0; i < 3; ++i) {
    if (::pipe2(pipes[i], O_CLOEXEC) == 0) continue;
    error = std::string("cannot make a pipe: ") + std::strerror(errno);
    for (int j = 0; j < i; ++j) {
      ::close(pipes[j][0]);
      ::close(pipes[j][1]);
    }
    return false;
  }
  return true;
}

// Forks the keeper, in a PID namespace of its own when `pidNamespace` asks
// for one and the tool may make it; the namespace is for the calling
// thread's children only, so it is made on this thread and left again.
pid_t forkKeeper(bool& pidNamespace) {
  int own = -1;
  if (pidNamespace) {
    own = ::open("/proc/thread-self/ns/pid_for_children", O_RDONLY | O_CLOEXEC);
    pidNamespace = own != -1 && ::unshare(CLONE_NEWPID) == 0;
  }
  const pid_t pid = ::fork();
  if (pid != 0 && pidNamespace) ::setns(own, CLONE_NEWPID);
  if (pid != 0 && own != -1) ::close(own);
  return pid;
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
  int pipes[3][2];
  if (!makePipes(pipes, error)) return nullptr;
  // A station in a network of its own gets its processes' namespace too:
  // then nothing it starts outlives its keeper, even a killed one.
  bool pidNamespace = network != -1;
  const pid_t pid = forkKeeper(pidNamespace);
  if (pid == 0) {
    runKeeper({arguments, environment.data(), pipes[0][1], pipes[1][1], pipes[2][1], network,
               pidNamespace});
  }
  for (auto& pipe : pipes) ::close(pipe[1]);
  if (pid == -1) {
    error = std::string("cannot start a process: ") + std::strerror(errno);
    for (auto& pipe : pipes) ::close(pipe[0]);
    return nullptr;
  }
  ::fcntl(pipes[2][0], F_SETFL, O_NONBLOCK);
  return std::make_unique<PosixChild>(pid, pipes[0][0], pipes[1][0], pipes[2][0]);
}

}  // namespace basestation

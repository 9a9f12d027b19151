// The Windows side of a started program: `cmd /c` in a job object that ends
// the whole tree when it is stopped or when the handset ends (also killed, or
// its console closed), its output read through overlapped pipes by one thread.
#include <windows.h>

#include <array>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tools/handset/system/child_process.h"

namespace basestation {

namespace {

using namespace std::chrono_literals;

// The exit code a process ended by stop() is given (no signals on Windows).
constexpr UINT kStoppedExitCode = 1;
constexpr DWORD kReadChunk = 4096;

// The system's words for a Windows error number, without a trailing period.
std::string reasonOf(DWORD code) {
  char text[512];
  DWORD size = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                code, 0, text, sizeof text, nullptr);
  while (size > 0 && (text[size - 1] == '\r' || text[size - 1] == '\n' || text[size - 1] == ' ' ||
                      text[size - 1] == '.')) {
    --size;
  }
  if (size == 0) return "error " + std::to_string(code);
  return std::string(text, size) + " (error " + std::to_string(code) + ")";
}

// Closes a handle once, whatever path leaves the scope.
class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE handle) : handle_(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
  ~Handle() { reset(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  Handle(Handle&& other) noexcept : handle_(other.release()) {}
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) {
      reset();
      handle_ = other.release();
    }
    return *this;
  }
  HANDLE get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }
  HANDLE release() {
    HANDLE handle = handle_;
    handle_ = nullptr;
    return handle;
  }
  void reset() {
    if (handle_ != nullptr) ::CloseHandle(handle_);
    handle_ = nullptr;
  }

 private:
  HANDLE handle_ = nullptr;
};

// One output stream: our overlapped end of a pipe and the child's end.
struct PipePair {
  Handle ours;
  Handle theirs;
};

// A pipe the child writes through an inheritable handle and we read with
// overlapped reads (anonymous pipes cannot be read so; a named one can).
bool makePipe(PipePair& pipe, std::string& error) {
  static std::atomic<unsigned> serial{0};
  const std::string name = "\\\\.\\pipe\\handset-station-" +
                           std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(serial++);
  pipe.ours = Handle(::CreateNamedPipeA(
      name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
      PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0,
      kReadChunk, 0, nullptr));
  if (!pipe.ours) {
    error = "cannot make a pipe: " + reasonOf(::GetLastError());
    return false;
  }
  SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  pipe.theirs = Handle(::CreateFileA(name.c_str(), GENERIC_WRITE, 0, &inherited, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!pipe.theirs) {
    error = "cannot make a pipe: " + reasonOf(::GetLastError());
    return false;
  }
  return true;
}

class WindowsChild : public ChildProcess {
 public:
  WindowsChild(Handle job, Handle process, Handle stopDrain, std::array<Handle, 2> pipes)
      : job_(std::move(job)),
        process_(std::move(process)),
        stopDrain_(std::move(stopDrain)),
        pipes_(std::move(pipes)) {
    // Drained from the start, so a chatty process never blocks on a full
    // pipe while the cases run.
    drainer_ = std::thread([this] { drain(); });
  }
  ~WindowsChild() override {
    stop(0ms);
    ::SetEvent(stopDrain_.get());
    drainer_.join();
    // Closing the job ends anything still in it (kill on job close).
  }

  bool ended() override {
    const std::lock_guard<std::mutex> lock(statusMutex_);
    if (ended_) return true;
    if (::WaitForSingleObject(process_.get(), 0) != WAIT_OBJECT_0) return false;
    DWORD code = 0;
    if (::GetExitCodeProcess(process_.get(), &code)) status_ = static_cast<int>(code);
    ended_ = true;
    return true;
  }

  int exitStatus() const override { return status_; }
  int signal() const override { return 0; }
  std::string standardOutput() const override { return tails_.tail(0); }
  std::string standardError() const override { return tails_.tail(1); }
  int leftBehind() const override { return leftBehind_; }

  bool running() override { return activeProcesses() > 0; }

  // No polite first step, so no grace: a console program has no message to
  // be asked to end by (a Ctrl-Break to its group is a console's, and fails
  // without one), and a station has nothing to save. The job is terminated
  // at once, every process in it.
  bool stop(std::chrono::milliseconds) override {
    if (!running()) return true;
    if (ended() && leftBehind_ == 0) leftBehind_ = activeProcesses();
    ::TerminateJobObject(job_.get(), kStoppedExitCode);
    const Clock::time_point gone = Clock::now() + kKilledWait;
    while (running() && Clock::now() < gone) std::this_thread::sleep_for(kProcessWaitStep);
    return !running();
  }

 protected:
  bool outputClosed() const override { return drained_; }
  // The process's end wakes this at once; the output's close is polled.
  void pause(std::chrono::milliseconds step) override {
    const auto millis = static_cast<DWORD>(step.count());
    if (ended()) {
      ::Sleep(millis);
    } else {
      ::WaitForSingleObject(process_.get(), millis);
    }
  }

 private:
  // The processes alive in the job.
  int activeProcesses() {
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION info{};
    if (!::QueryInformationJobObject(job_.get(), JobObjectBasicAccountingInformation, &info,
                                     sizeof info, nullptr)) {
      return ended() ? 0 : 1;  // without the count, the command's own process tells
    }
    return static_cast<int>(info.ActiveProcesses);
  }

  // Reads both pipes until both close (every writer gone) or the object goes.
  void drain() {
    struct Stream {
      Handle event;
      OVERLAPPED overlapped{};
      char buffer[kReadChunk];
      bool pending = false;
      bool open = true;
    };
    std::array<Stream, 2> streams;
    for (Stream& stream : streams) {
      stream.event = Handle(::CreateEventA(nullptr, TRUE, FALSE, nullptr));
      if (!stream.event) stream.open = false;
    }
    // Starts the next read of `i`; false once the pipe is closed.
    const auto startRead = [&](int i) {
      Stream& stream = streams[i];
      stream.overlapped = OVERLAPPED{};
      stream.overlapped.hEvent = stream.event.get();
      if (::ReadFile(pipes_[i].get(), stream.buffer, kReadChunk, nullptr, &stream.overlapped) ||
          ::GetLastError() == ERROR_IO_PENDING) {
        stream.pending = true;  // done or not, its event tells
        return true;
      }
      return false;
    };
    for (int i = 0; i < 2; ++i) {
      if (streams[i].open) streams[i].open = startRead(i);
    }
    for (;;) {
      std::vector<HANDLE> waits{stopDrain_.get()};
      std::vector<int> which;
      for (int i = 0; i < 2; ++i) {
        if (streams[i].open) {
          waits.push_back(streams[i].event.get());
          which.push_back(i);
        }
      }
      if (which.empty()) break;
      const DWORD woke =
          ::WaitForMultipleObjects(static_cast<DWORD>(waits.size()), waits.data(), FALSE, INFINITE);
      if (woke == WAIT_OBJECT_0 || woke < WAIT_OBJECT_0 || woke >= WAIT_OBJECT_0 + waits.size()) {
        break;  // the object goes (or the wait failed)
      }
      const int i = which[woke - WAIT_OBJECT_0 - 1];
      Stream& stream = streams[i];
      DWORD got = 0;
      const bool read = ::GetOverlappedResult(pipes_[i].get(), &stream.overlapped, &got, FALSE);
      stream.pending = false;
      if (read && got > 0) tails_.keep(i, stream.buffer, got);
      stream.open = read && startRead(i);  // a failed read: every writer is gone
    }
    bool closed = true;
    for (int i = 0; i < 2; ++i) {
      Stream& stream = streams[i];
      if (stream.open) closed = false;
      if (!stream.pending) continue;
      // The buffer must outlive the read: cancel it and wait for its end.
      ::CancelIoEx(pipes_[i].get(), &stream.overlapped);
      DWORD got = 0;
      ::GetOverlappedResult(pipes_[i].get(), &stream.overlapped, &got, TRUE);
    }
    drained_ = closed;
  }

  Handle job_;
  Handle process_;
  Handle stopDrain_;
  std::array<Handle, 2> pipes_;
  std::thread drainer_;
  std::atomic<bool> drained_{false};
  OutputTails tails_;
  std::mutex statusMutex_;
  bool ended_ = false;
  int status_ = -1;
  int leftBehind_ = 0;
};

// The command line of `cmd /d /s /c "COMMAND"`: with /s, cmd removes the
// outer quotes and runs COMMAND exactly as written, its own quotes kept;
// /d leaves out the AutoRun commands a machine may set for cmd.
std::string shellCommandLine(const std::string& shell, const std::string& command) {
  return "\"" + shell + "\" /d /s /c \"" + command + "\"";
}

// The block of the tool's environment with `extra` set over it: NAME=VALUE
// strings, each ended by a NUL, the block by one more. Names compare without
// case, as Windows compares them.
std::vector<char> environmentBlock(const ChildEnvironment& extra) {
  const auto sameName = [](const std::string& a, const std::string& b) {
    return ::CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, a.c_str(), -1, b.c_str(), -1) ==
           CSTR_EQUAL;
  };
  std::vector<char> block;
  if (char* const own = ::GetEnvironmentStringsA()) {
    for (const char* entry = own; *entry != '\0'; entry += std::strlen(entry) + 1) {
      const std::string text = entry;
      // Entries such as "=C:=C:\\" hold a drive's folder: the name starts
      // after their first character.
      const std::string name = text.substr(0, text.find('=', 1));
      bool replaced = false;
      for (const auto& [key, value] : extra) replaced = replaced || sameName(key, name);
      if (!replaced) block.insert(block.end(), text.c_str(), text.c_str() + text.size() + 1);
    }
    ::FreeEnvironmentStringsA(own);
  }
  for (const auto& [key, value] : extra) {
    const std::string text = key + "=" + value;
    block.insert(block.end(), text.c_str(), text.c_str() + text.size() + 1);
  }
  block.push_back('\0');
  return block;
}

// cmd.exe from the system folder, not whatever a search of PATH finds; empty
// with the reason in `error` when the folder is not known.
std::string systemShell(std::string& error) {
  char system[MAX_PATH];
  const UINT length = ::GetSystemDirectoryA(system, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) {
    error = "cannot find the system folder for cmd.exe: " + reasonOf(::GetLastError());
    return "";
  }
  return std::string(system, length) + "\\cmd.exe";
}

// A job that kills every process in it when closed (our last handle goes
// when the handset ends, however it ends).
Handle makeJob(std::string& error) {
  Handle job(::CreateJobObjectA(nullptr, nullptr));
  if (!job) {
    error = "cannot make a job object: " + reasonOf(::GetLastError());
    return job;
  }
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!::SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits,
                                 sizeof limits)) {
    error = "cannot set up a job object: " + reasonOf(::GetLastError());
    job.reset();
  }
  return job;
}

// What the child is given (standard input on NUL, output and error into our
// pipes) and the event that stops the drain.
struct ChildHandles {
  std::array<PipePair, 2> pipes;
  Handle null;
  Handle stopDrain;
};

bool makeHandles(ChildHandles& handles, std::string& error) {
  for (PipePair& pipe : handles.pipes) {
    if (!makePipe(pipe, error)) return false;
  }
  SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  handles.null = Handle(::CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      &inherited, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!handles.null) {
    error = "cannot open NUL: " + reasonOf(::GetLastError());
    return false;
  }
  handles.stopDrain = Handle(::CreateEventA(nullptr, TRUE, FALSE, nullptr));
  if (!handles.stopDrain) {
    error = "cannot make an event: " + reasonOf(::GetLastError());
    return false;
  }
  return true;
}

// The attribute that lets the child inherit only the three handles it is
// given: not the suite's sockets, which would keep a connection open for as
// long as the station lives.
class InheritOnly {
 public:
  explicit InheritOnly(const ChildHandles& handles)
      : handles_{handles.null.get(), handles.pipes[0].theirs.get(), handles.pipes[1].theirs.get()} {
  }
  ~InheritOnly() {
    if (made_) ::DeleteProcThreadAttributeList(list());
  }
  InheritOnly(const InheritOnly&) = delete;
  InheritOnly& operator=(const InheritOnly&) = delete;

  bool make(std::string& error) {
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    memory_.resize(size);
    made_ = ::InitializeProcThreadAttributeList(list(), 1, 0, &size);
    if (!made_ ||
        !::UpdateProcThreadAttribute(list(), 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                     sizeof handles_, nullptr, nullptr)) {
      error = "cannot start a process: " + reasonOf(::GetLastError());
      return false;
    }
    return true;
  }
  LPPROC_THREAD_ATTRIBUTE_LIST list() {
    return reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(memory_.data());
  }

 private:
  std::array<HANDLE, 3> handles_;
  std::vector<char> memory_;
  bool made_ = false;
};

// Starts `command` through `shell` inside `job`, its standard streams on
// `handles`; the process, or none with the reason in `error`.
Handle launchInJob(const std::string& shell, const std::string& command,
                   const ChildEnvironment& extra, const Handle& job, const ChildHandles& handles,
                   std::string& error) {
  InheritOnly inheritOnly(handles);
  if (!inheritOnly.make(error)) return Handle();
  STARTUPINFOEXA startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = handles.null.get();
  startup.StartupInfo.hStdOutput = handles.pipes[0].theirs.get();
  startup.StartupInfo.hStdError = handles.pipes[1].theirs.get();
  startup.lpAttributeList = inheritOnly.list();
  std::string line = shellCommandLine(shell, command);
  std::vector<char> writable(line.begin(), line.end());
  writable.push_back('\0');
  PROCESS_INFORMATION started{};
  // Suspended until it is in the job, so nothing it starts escapes the job;
  // a process group of its own, so a Ctrl-C at our console is ours to act
  // on (the station is stopped through the job), as a process group is on
  // POSIX; a console without a window, so none opens where the handset has
  // no console (a CI service), its output going to our pipes anyway.
  constexpr DWORD kFlags =
      CREATE_SUSPENDED | CREATE_NEW_PROCESS_GROUP | CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT;
  std::vector<char> environment = environmentBlock(extra);
  if (!::CreateProcessA(shell.c_str(), writable.data(), nullptr, nullptr, TRUE, kFlags,
                        environment.data(), nullptr, &startup.StartupInfo, &started)) {
    error = "cannot start " + shell + ": " + reasonOf(::GetLastError());
    return Handle();
  }
  Handle process(started.hProcess);
  const Handle thread(started.hThread);
  if (!::AssignProcessToJobObject(job.get(), process.get())) {
    error = "cannot put the station command in a job object: " + reasonOf(::GetLastError());
    ::TerminateProcess(process.get(), kStoppedExitCode);
    return Handle();
  }
  ::ResumeThread(thread.get());
  return process;
}

}  // namespace

std::unique_ptr<ChildProcess> ChildProcess::start(const std::string& command, int /*network*/,
                                                  std::string& error,
                                                  const ChildEnvironment& extra) {
  const std::string shell = systemShell(error);
  if (shell.empty()) return nullptr;
  Handle job = makeJob(error);
  if (!job) return nullptr;
  ChildHandles handles;
  if (!makeHandles(handles, error)) return nullptr;
  Handle process = launchInJob(shell, command, extra, job, handles, error);
  if (!process) return nullptr;
  // Only the child holds the writing ends now: their close is its end.
  for (PipePair& pipe : handles.pipes) pipe.theirs.reset();
  return std::make_unique<WindowsChild>(
      std::move(job), std::move(process), std::move(handles.stopDrain),
      std::array<Handle, 2>{std::move(handles.pipes[0].ours), std::move(handles.pipes[1].ours)});
}

}  // namespace basestation

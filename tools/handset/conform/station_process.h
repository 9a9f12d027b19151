// The station a session talks to: one the suite starts with --station-command
// (in a process group of its own, stopped whole when the session ends) and
// whose end of run it observes, or the user's running one.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tools/handset/cli/command_line.h"
#include "tools/handset/conform/child_process.h"
#include "tools/handset/conform/client_line.h"
#include "tools/handset/conform/evidence.h"

namespace basestation {

struct CaseResult;

class Station {
 public:
  // `stop` is shared by the sessions of a run: a reason no later station
  // may be started (the command died before it listened, the port stays
  // held), set here when found.
  Station(const Options& options, const std::string& command, Clock::time_point origin,
          std::string& stop)
      : options_(options), command_(command), origin_(origin), stop_(stop) {}
  // Stops whatever is left of the station's group.
  ~Station();
  Station(const Station&) = delete;
  Station& operator=(const Station&) = delete;

  // True when the suite starts the station itself.
  bool own() const { return !command_.empty(); }
  // True once no later station may be started (see the constructor), and why.
  bool stopped() const { return !stop_.empty(); }
  const std::string& stopReason() const { return stop_; }
  // No later station is started, for `why` (unless a reason is known).
  void refuseLater(const std::string& why) {
    if (stop_.empty()) stop_ = why;
  }

  // Starts the station when the suite owns it, once nothing else holds its
  // port (unless `portTakenOnPurpose`); false with `error`.
  bool start(SocketAddress* address, bool portTakenOnPurpose, std::string& error);
  SocketAddress* address(std::string& error);
  // Connects a line, waiting for a station just started to listen; a
  // command that ends before that is reported at once.
  bool connect(Line& line, SocketAddress* address, std::string& error);
  // True when no later station is refused (see the constructor) and nothing
  // listens on the station's port; otherwise false with the reason in
  // `error` (and a held port refuses every later station).
  bool portFree(SocketAddress* address, std::string& error);
  // Waits for the end of its run, then stops whatever is left of its group.
  // False if the run did not end in time (it was stopped then).
  bool finish();
  // Stops the station's group now.
  void kill();
  // Waits for the end of the run and tells how it ended; `log` gets a line
  // with the time.
  StationEnd observeEnd(std::string& log);

 private:
  std::string endDescription() const;
  void stopGroup(std::chrono::milliseconds grace);

  const Options& options_;
  std::string command_;
  Clock::time_point origin_;
  std::string& stop_;
  std::unique_ptr<ChildProcess> process_;
};

// Waits for the end of the station's run, logs it to `result` and judges it.
void judgeEndOfRun(Station& station, CaseResult& result);

// Starts the station (when the suite owns it) and connects `count` clients
// one after another, so that its backlog holds them in this order: client 1
// is the first it accepts. Empty, with every one of `cases` failed (or
// blocked, when the run cannot go on), when that cannot be done.
std::vector<std::unique_ptr<Line>> openClients(Station& station, std::size_t count,
                                               Clock::time_point origin,
                                               const std::vector<CaseResult*>& cases,
                                               SocketAddress*& address);

}  // namespace basestation

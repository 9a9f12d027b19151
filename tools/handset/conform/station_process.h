// The station a session talks to: one the suite starts with --station-command
// and whose end of run it observes, or the user's running one.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tools/handset/cli/command_line.h"
#include "tools/handset/conform/child_process.h"
#include "tools/handset/conform/client_line.h"
#include "tools/handset/conform/evidence.h"

namespace basestation {

class Station {
 public:
  Station(const Options& options, const std::string& command, Clock::time_point origin)
      : options_(options), command_(command), origin_(origin) {}

  // True when the suite starts the station itself.
  bool own() const { return !command_.empty(); }

  // Starts the station when the suite owns it; false with `error`.
  bool start(std::string& error);
  SocketAddress* address(std::string& error);
  // Connects a line, waiting for a station just started to listen.
  bool connect(Line& line, SocketAddress* address, std::string& error);
  // Waits for the end of its run; false (and the process killed) if it
  // does not come.
  bool finish();
  void kill();
  // Waits for the end of the run and tells how it ended; `log` gets a line
  // with the time.
  StationEnd observeEnd(std::string& log);

 private:
  std::string endDescription() const;

  const Options& options_;
  std::string command_;
  Clock::time_point origin_;
  std::unique_ptr<ChildProcess> process_;
};

struct CaseResult;

// Waits for the end of the station's run, logs it to `result` and judges it.
void judgeEndOfRun(Station& station, CaseResult& result);

// Starts the station (when the suite owns it) and connects `count` clients
// one after another, so that its backlog holds them in this order: client 1
// is the first it accepts. Empty, with every one of `cases` failed, when
// that cannot be done.
std::vector<std::unique_ptr<Line>> openClients(Station& station, std::size_t count,
                                               Clock::time_point origin,
                                               const std::vector<CaseResult*>& cases,
                                               SocketAddress*& address);

}  // namespace basestation

// The station a session talks to: one the suite starts with --station-command
// (every process its command starts owned by the suite, all stopped when the
// session ends) and whose end of run it observes, or the user's running one.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/handset/cli/command_line.h"
#include "tools/handset/station_suite/client_connection.h"
#include "tools/handset/station_suite/evidence.h"
#include "tools/handset/system/child_process.h"
#include "tools/handset/system/private_network.h"
#include "tools/handset/wire/station_timing.h"

namespace basestation {

struct CaseResult;

class StationProcess {
 public:
  // `stop` is shared by the sessions of a run: a reason no later station
  // may be started (the command died before it listened, the port stays
  // held), set here when found.
  // `runError` too is shared: the station at --host/--port could not be
  // reached, or was not fresh; the run ends with no verdicts. Sessions side
  // by side share both under one lock.
  StationProcess(const Options& options, const ConformOptions& conform, Clock::time_point origin,
                 std::string& stop, std::string& runError)
      : options_(options),
        command_(conform.stationCommand),
        startWait_(secondsToDuration(conform.startSeconds)),
        pace_(conform.pace.value_or(1)),
        origin_(origin),
        stop_(stop),
        runError_(runError) {}
  // Stops whatever is left of the station's group.
  ~StationProcess();
  StationProcess(const StationProcess&) = delete;
  StationProcess& operator=(const StationProcess&) = delete;

  // "HOST:PORT" of the station, for messages.
  std::string where() const;
  // The pace its times are judged at (--pace).
  const Pace& pace() const { return pace_; }
  // True when the suite starts the station itself.
  bool own() const { return !command_.empty(); }
  // True once no later station may be started (see the constructor), and why.
  bool stopped() const;
  // No later station is started, for `why` (unless a reason is known).
  void refuseLater(const std::string& why);
  // The run cannot go on with this station, for `why`: an error of the run.
  void runError(const std::string& why);

  // The station runs in `network`, listening on its own port there.
  void placeIn(std::unique_ptr<PrivateNetwork> network) { network_ = std::move(network); }
  // The station listens on `port`, given to its command as {port}.
  void usePort(int port) { port_ = port; }
  // The station's number in the reports, when several run side by side; 0
  // for none.
  void setNumber(int number) { number_ = number; }
  int number() const { return number_; }
  // `flag` is set once this station listened (a client connected).
  void tellListening(std::atomic<bool>* flag) { listened_ = flag; }
  // The port the station listens on.
  int port() const { return port_ != 0 ? port_ : options_.port; }
  // Runs `work` where the station is reached: inside its network, if it has one.
  void within(const std::function<void()>& work);
  // Connects one more client, the station already listening.
  bool connectMore(ClientConnection& line, SocketAddress* address, std::string& error);

  // Starts the station when the suite owns it, once nothing else holds its
  // port (unless `portTakenOnPurpose`); false with `error`.
  bool start(SocketAddress* address, bool portTakenOnPurpose, std::string& error);
  SocketAddress* address(std::string& error);
  // Connects a client, waiting for a station just started to listen; a
  // command that ends before that is reported at once.
  bool connect(ClientConnection& line, SocketAddress* address, std::string& error);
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
  StationEnd observeEnd(WireLog& log);
  // A station the suite started that closed a connection: waits for the end
  // of its run, and tells how it ended ("status 1; standard output ...", the
  // last lines of each stream), logged to `log` with the time. Empty when
  // the suite did not start it, or it still runs at the deadline.
  std::string endedRun(WireLog& log);

 private:
  // How long its run may take to end (see finish).
  Clock::duration endDeadline() const;
  std::string endDescription() const;
  // "status N" or "ended by signal N", once the process ended.
  std::string howEnded() const;
  // --start-timeout as said in messages: "90", "0.5".
  std::string startWaitText() const;
  void stopGroup(std::chrono::milliseconds grace);

  const Options& options_;
  std::string command_;
  Clock::duration startWait_;
  Pace pace_;
  Clock::time_point origin_;
  std::string& stop_;
  std::string& runError_;
  std::unique_ptr<PrivateNetwork> network_;
  int port_ = 0;
  int number_ = 0;
  std::atomic<bool>* listened_ = nullptr;
  std::unique_ptr<ChildProcess> process_;
};

// A copy of one of the reasons the sessions share (see StationProcess), read
// under their lock while they run.
std::string sharedReason(const std::string& reason);

// Waits for the end of the station's run, logs it to `result` and judges it.
void judgeEndOfRun(StationProcess& station, CaseResult& result);

// Starts the station (when the suite owns it), makes `count` clients numbered
// from `firstClient` and connects the first `connected` of them (all by
// default) one after another, so that its backlog holds them in this order:
// client 1 is the first it accepts. Empty, with every one of `cases` failed
// (or blocked, when the run cannot go on), when that cannot be done.
std::vector<std::unique_ptr<ClientConnection>> openClients(
    StationProcess& station, std::size_t count, Clock::time_point origin,
    const std::vector<CaseResult*>& cases, SocketAddress*& address, int firstClient = 1,
    std::size_t connected = static_cast<std::size_t>(-1));

// Why a client could not connect, and whether that blocks the cases (the run
// cannot go on: interrupted, or the command ended) rather than fails them.
struct ConnectFailure {
  std::string why;
  bool blocks = false;
};

// Connects lines[from] to lines[to - 1], in this order. On a failure the
// station is killed and the failure returned, for applyFailure.
std::optional<ConnectFailure> connectClients(StationProcess& station,
                                             std::vector<std::unique_ptr<ClientConnection>>& lines,
                                             std::size_t from, std::size_t to,
                                             SocketAddress* address);

void applyFailure(const ConnectFailure& failure, const std::vector<CaseResult*>& cases);

}  // namespace basestation

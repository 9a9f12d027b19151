// What a session of the suite observed, handed to the cases it judges: the
// harness watches, each judged case decides on what was seen.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "tools/handset/suite/case_result.h"
#include "tools/handset/wire/station_timing.h"

namespace basestation {

// How a wait for one whole message ended.
enum class Got { kMessage, kClosed, kFailed, kTimedOut, kInterrupted };

// One reply: when it came (seconds from the run's start) and to which client.
struct Served {
  double at;
  int client;
};

// The main session's first rounds, complete: 2n + 1 replies of n clients,
// less those of the clients it lost, whose turns pass with no reply.
struct FirstRounds {
  std::vector<Served> served;  // in time order, of the clients still alive
  std::size_t clients = 0;
  double firstConnected = 0;  // when client 1 connected, from the run's start
  // The clients lost during the session, each with the case that lost it
  // (empty: lost while it asked for its turns).
  std::map<int, std::string> lost;
};

// A client that stopped sending.
struct Silence {
  std::string received;  // bytes that arrived all the same
  std::string error;     // the connection failed instead
  double seconds = 0;    // how long it was watched
  bool interrupted = false;
};

// A client beyond the ten the station holds.
struct EleventhClient {
  bool tenServed = false;  // the ten were held and served before it came
  bool tenGone = false;    // they were not: the ten clients were gone first
  bool connected = false;
  bool sent = false;
  Got got = Got::kTimedOut;
  std::string message;  // what answered its request
  std::string error;
  double seconds = 0;  // from its request to the answer or the end
};

// How a station the suite started ended its run.
struct StationEnd {
  bool ended = false;  // false: still running at the deadline, then killed
  double deadlineSeconds = 0;
  int status = -1;  // -1: ended by a signal
  std::vector<std::string> out;
  std::vector<std::string> err;
  std::string description;  // status and both streams, escaped
};

// "HOW; standard output LINES; standard error LINES", each line escaped and
// ended by \n, "(nothing)" for a stream without lines.
std::string describeRun(const std::string& how, const std::vector<std::string>& out,
                        const std::vector<std::string>& err);

struct Evidence {
  Pace pace;  // what the times are judged against (--pace)
  FirstRounds rounds;
  Silence silence;
  EleventhClient eleventh;
  StationEnd end;
  std::string order;  // three clients: their letters, in the order served
  // A half-closed client: the message of each turn after the half-close,
  // and why the turns stopped short.
  std::vector<std::string> turns;
  std::string turnsError;
};

}  // namespace basestation

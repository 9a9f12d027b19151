// One request turn over a connected socket pair, two ways: the station's own
// Connection::service(), and a baseline that makes only the bare platform
// calls of that turn (poll, receive, send). In both, the peer sends a request
// and reads the reply in the same iteration. The ratio of the two, printed
// after the table, is what the codec and the station's own code add to a turn.
//
// The pair is a UNIX-domain socketpair: the socket layer has no call that
// makes one, and its delivery is synchronous, so the request is always
// waiting when the turn polls without waiting. The direct POSIX calls here
// are deliberate; the baseline exists to measure them bare.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <sys/socket.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "bench/bench_reporter.h"
#include "net/socket_errors.h"
#include "net/socket_ops.h"
#include "station/connection.h"

namespace basestation {
namespace {

constexpr char kRequest[] = "S4CALLS75550001I13I221";
constexpr char kReply[] = "S8ACCEPTEDS75550001I13I221";
constexpr int kRequestLength = sizeof kRequest - 1;
constexpr int kReplyLength = sizeof kReply - 1;

constexpr const char* kServiceName = "socketpair_turn/service";
constexpr const char* kBareName = "socketpair_turn/bare_calls";

struct SocketPair {
  SocketHandle station = kInvalidSocket;
  SocketHandle peer = kInvalidSocket;
};

// One pair for the whole process; like the station's sockets, never closed.
const SocketPair& socketPair() {
  static const SocketPair pair = [] {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return SocketPair{};
    return SocketPair{fds[0], fds[1]};
  }();
  return pair;
}

// The station's side of the pair, kept for the whole process as the station
// keeps its connections.
Connection& stationConnection() {
  static Connection connection(socketPair().station);
  return connection;
}

// Runs `turn` (which returns the byte count of the reply the peer read) once
// to check the reply, then for every iteration.
template <typename Turn>
void measureTurns(benchmark::State& state, char* reply, Turn turn) {
  if (socketPair().peer == kInvalidSocket) {
    state.SkipWithError("no socket pair");
    return;
  }
  try {
    if (turn() != kReplyLength || std::memcmp(reply, kReply, kReplyLength) != 0) {
      state.SkipWithError("the turn gives the wrong reply");
      return;
    }
    for (auto _ : state) {
      if (turn() != kReplyLength) {
        state.SkipWithError("short reply");
        break;
      }
    }
  } catch (const LostConnection&) {
    state.SkipWithError("connection lost");
  }
}

void serviceTurn(benchmark::State& state) {
  const SocketPair& pair = socketPair();
  Connection& connection = stationConnection();
  char reply[kRequestBufferSize];
  measureTurns(state, reply, [&] {
    sendBytes(pair.peer, kRequest, kRequestLength);
    connection.service();
    return receiveInto(pair.peer, reply, sizeof reply);
  });
}

// The platform calls of a station turn and nothing else: poll without
// waiting, one receive into a 100-byte buffer, one send of the reply,
// prepared in advance.
int bareStationTurn(int fd, char* buffer) {
  pollfd entry{fd, POLLIN, 0};
  if (::poll(&entry, 1, 0) != 1) return -1;
  if (::recv(fd, buffer, kRequestBufferSize, 0) <= 0) return -1;
  return static_cast<int>(::send(fd, kReply, kReplyLength, MSG_NOSIGNAL));
}

void bareCallsTurn(benchmark::State& state) {
  const SocketPair& pair = socketPair();
  char received[kRequestBufferSize];
  char reply[kRequestBufferSize];
  measureTurns(state, reply, [&] {
    sendBytes(pair.peer, kRequest, kRequestLength);
    if (bareStationTurn(static_cast<int>(pair.station), received) != kReplyLength) return -1;
    return receiveInto(pair.peer, reply, sizeof reply);
  });
}

}  // namespace
}  // namespace basestation

int main(int argc, char** argv) {
  using namespace basestation;
  benchmark::RegisterBenchmark(kServiceName, serviceTurn);
  benchmark::RegisterBenchmark(kBareName, bareCallsTurn);
  RecordingReporter reporter;
  if (!runBenchmarks(argc, argv, reporter, "turn")) return 1;
  const RecordingReporter::Times service = reporter.nanosPerIteration(kServiceName);
  const RecordingReporter::Times bare = reporter.nanosPerIteration(kBareName);
  // Either may be filtered out; the ratio needs both. CPU time is the steadier
  // of the two when other processes compete for the cores.
  if (!std::isnan(service.real) && !std::isnan(bare.real)) {
    std::cout << "service/bare_calls ratio: " << service.real / bare.real << " real time, "
              << service.cpu / bare.cpu << " CPU time (" << service.cpu - bare.cpu
              << " ns CPU added per turn)\n";
  }
  return 0;
}

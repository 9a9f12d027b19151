#include "station/base_station.h"

#include <chrono>
#include <cstdio>
#include <memory>

#include "net/socket_errors.h"

namespace basestation {

BaseStation::BaseStation(std::int32_t capacity, int port, StationTiming timing)
    : clients_(capacity), timing_(timing) {
  // Neither result is tested here: a failure makes a later, checked step fail.
  netStart();
  listeningSocket_ = makeListenSocket();
  checkFatal(makeAddress(address_, nullptr, port));
  checkFatal(bindAndListen(listeningSocket_, address_));
}

BaseStation::~BaseStation() {
  netStop();
}

void BaseStation::doublePause() {
  const std::int64_t pause =
      std::chrono::nanoseconds(std::chrono::milliseconds(timing_.pauseMillis)).count();
  pauseNanos(passTimeline_.left(pause));
  pauseNanos(passTimeline_.left(pause));
}

void BaseStation::acceptClient(int millis) {
  // A wait of no time looks once and stays off the timeline.
  const std::int64_t wait = std::chrono::nanoseconds(std::chrono::milliseconds(millis)).count();
  if (waitReadableNanos(listeningSocket_, millis > 0 ? passTimeline_.left(wait) : 0) == 0) return;
  // Data came before the wait was due: the timeline starts afresh from now.
  if (millis > 0) passTimeline_.endedEarly();
  const SocketHandle client = acceptConnection(listeningSocket_, address_);
  checkFatal(client);
  // A client the list cannot hold is turned away at once, so it learns it is
  // not served and the listening socket does not stay readable.
  if (clients_.full()) {
    closeSocket(client);
    return;
  }
  // A failure leaves the platform's unbounded send, as before.
  setSendTimeout(client, timing_.sendTimeoutMillis);
  clients_.push(new Connection(client));
}

int BaseStation::port() const {
  return localPort(listeningSocket_);
}

void BaseStation::pass() {
  doublePause();
  acceptClient(timing_.acceptPollMillis);
  if (clients_.count() > 0) {
    clients_.current()->service();
    clients_.advance();
  }
}

int stationMain(const StationTiming& timing) {
  // Before any socket exists, so none can take a standard descriptor's number.
  prepareProcess();
  auto station = std::make_unique<BaseStation>(STATION_CAPACITY, STATION_PORT, timing);
  const int result = station->run();
  std::printf("retcode=%d\n", result);
  station.reset();
  return result;
}

int BaseStation::run() {
  try {
    for (;;) pass();
  } catch (const LostConnection&) {
    std::fputs("connection lost\n", stdout);
  }
  return 1;
}

}  // namespace basestation

#include "tools/handset/station_suite/main_watches.h"

#include <algorithm>

#include "tools/handset/suite/wire_literals.h"
#include "tools/handset/wire/station_timing.h"

namespace basestation {

namespace {

// Watches `line` until something comes or the silence has lasted long
// enough, into `silence`.
void awaitSilence(MainStage& stage, ClientConnection& line, Clock::time_point quietFrom,
                  Evidence& seen) {
  // A round of turns at the station's pace, and a second for this machine's
  // late wake-ups.
  const Clock::duration round = secondsToDuration(
      (static_cast<double>(stage.lines.size()) + 1) * stage.station.pace().pass() + 1);
  const std::size_t others = stage.lines.size() - 1;
  while (stage.finished < others || Clock::now() < quietFrom + round) {
    std::string message, error;
    const Got got = line.receive(Clock::now() + kPollSlice, message, error);
    if (got == Got::kTimedOut && message.empty()) continue;
    if (got == Got::kInterrupted) {
      seen.silence.interrupted = true;
    } else if (got == Got::kMessage || !message.empty()) {
      seen.silence.received = message;
    } else {
      seen.silence.error = error;
    }
    break;
  }
}

// The eleventh client connects and asks once the ten are served, and waits
// for a whole round of turns.
void askEleventh(MainStage& stage, ClientConnection& line, SocketAddress* address,
                 EleventhClient& client) {
  const std::size_t wait = std::max<std::size_t>(stage.window, stage.lines.size() + 1);
  client.tenServed = stage.served.waitFor(wait, Clock::now() + stage.replyTimeout * 3, [&stage] {
    return stage.queuesDone == stage.lines.size();
  });
  client.tenGone = !client.tenServed && stage.queuesDone == stage.lines.size();
  if (client.tenServed) {
    client.connected = stage.station.connectMore(line, address, client.error);
  }
  if (client.connected) client.sent = line.send(kCnxRqWire, client.error);
  if (client.sent) {
    const Clock::time_point start = Clock::now();
    // A round of turns at the station's pace, and 2 s for this machine's
    // late wake-ups.
    const Clock::duration watch = secondsToDuration(
        (static_cast<double>(stage.lines.size()) + 1) * stage.station.pace().pass() + 2);
    client.got = line.receive(start + watch, client.message, client.error);
    client.seconds = secondsBetween(start, Clock::now());
  }
}

}  // namespace

void watchSilence(MainStage& stage, ClientConnection& line, CaseResult& result) {
  line.logTo(&result.wireLog);
  const Clock::time_point quietFrom = Clock::now();
  line.note("silent from here");
  Evidence seen;
  awaitSilence(stage, line, quietFrom, seen);
  // Locked only after the wait: the other clients need this mutex to merge what they found, and
  // awaitSilence does not end quietly until they have finished.
  const std::lock_guard<std::mutex> lock(stage.resultsMutex);
  seen.silence.seconds = secondsBetween(quietFrom, Clock::now());
  judge(result, seen);
  stage.results.done();
}

std::unique_ptr<ClientConnection> runEleventh(MainStage& stage, SocketAddress* address,
                                              CaseResult& result) {
  auto line = std::make_unique<ClientConnection>(
      static_cast<int>(stage.lines.size()) + stage.firstClient, stage.origin);
  line->setStation(stage.station.number());
  line->logTo(&result.wireLog);
  Evidence seen;
  askEleventh(stage, *line, address, seen.eleventh);
  judge(result, seen);
  stage.results.done();
  stage.release({&result});
  return line;
}

}  // namespace basestation

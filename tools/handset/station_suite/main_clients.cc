#include "tools/handset/station_suite/main_clients.h"

#include <optional>
#include <thread>

#include "tools/handset/station_suite/main_watches.h"
#include "tools/handset/wire/station_timing.h"

namespace basestation {

namespace {

// The clients' threads, each running its client's queue; the silent client
// is the last.
class QueueThreads {
 public:
  QueueThreads(MainStage& stage, WirePlay& wire, std::vector<WireQueue> queues, CaseResult* silent)
      : stage_(stage), wire_(wire), queues_(std::move(queues)), silent_(silent) {}
  QueueThreads(const QueueThreads&) = delete;
  QueueThreads& operator=(const QueueThreads&) = delete;
  ~QueueThreads() { join(); }

  // Starts the threads of clients [from, to).
  void start(std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
      CaseResult* silent = silent_ != nullptr && i + 1 == queues_.size() ? silent_ : nullptr;
      threads_.emplace_back([this, i, silent] {
        wire_.runQueue(*stage_.lines[i], queues_[i], silent);
        if (silent == nullptr) ++stage_.finished;
        ++stage_.queuesDone;
      });
    }
  }

  void join() {
    for (std::thread& thread : threads_) {
      if (thread.joinable()) thread.join();
    }
  }

 private:
  MainStage& stage_;
  WirePlay& wire_;
  const std::vector<WireQueue> queues_;
  CaseResult* silent_;
  std::vector<std::thread> threads_;
};

// Client 1's first reply tells where the station's pass is: the next pass
// starts with its 2 s of pauses, so clients that connect now wait in its
// backlog with their requests sent. Client 1 alone until then has its two
// turns in a row to show, even when its first turn came before its request
// (it connected while the station waited for a client, which accepts and
// serves it at once). That reply is due within two passes; a station that
// has not answered by then has the others wait beside it. A failure kills a
// station the suite started, which ends client 1's requests; a running
// station that can no longer be reached, or an interrupt, ends them as well.
std::optional<ConnectFailure> connectOthers(MainStage& stage, SocketAddress* address,
                                            std::size_t first) {
  stage.served.waitFor(1, Clock::now() + secondsToDuration(2 * stage.station.pace().pass()),
                       [&stage] { return stage.queuesDone > 0; });
  std::optional<ConnectFailure> failure =
      connectClients(stage.station, stage.lines, first, stage.lines.size(), address);
  stage.setOthersConnected(true);
  return failure;
}

}  // namespace

bool playClients(MainStage& stage, WirePlay& wire, std::size_t lines, const MainWatches& watches,
                 const std::vector<CaseResult*>& everything,
                 std::unique_ptr<ClientConnection>& extra) {
  SocketAddress* address = nullptr;
  // Where the first rounds are judged, client 1 is alone until its first
  // reply; see connectOthers.
  const std::size_t first = stage.window > 0 ? 1 : lines;
  stage.setOthersConnected(first == lines);  // before any client's thread starts
  stage.lines = openClients(stage.station, lines, stage.origin, everything, address,
                            stage.firstClient, first);
  if (stage.lines.empty()) {
    stage.results.decide(everything);
    return false;
  }
  QueueThreads threads(stage, wire, wire.deal(lines, watches.silent != nullptr), watches.silent);
  threads.start(0, first);
  if (first < lines) {
    const std::optional<ConnectFailure> failure = connectOthers(stage, address, first);
    if (failure) {
      threads.join();
      applyFailure(*failure, everything);
      stage.results.decide(everything);
      return false;
    }
    threads.start(first, lines);
  }
  if (watches.eleventh != nullptr) extra = runEleventh(stage, address, *watches.eleventh);
  threads.join();
  return true;
}

}  // namespace basestation

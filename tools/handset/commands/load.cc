// handset load: many handsets at once, each on its own thread and
// connection, then the summary of their replies.
#include <atomic>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "protocol/station_constants.h"
#include "tools/handset/commands/commands.h"
#include "tools/handset/link/interrupt.h"
#include "tools/handset/link/station_link.h"
#include "tools/handset/output/lines.h"
#include "tools/handset/output/output.h"
#include "tools/handset/output/spinner.h"
#include "tools/handset/wire/wire_text.h"

namespace basestation {

namespace {

// True when `reply` answers `call`: ACCEPTED or BUSY with its number and
// integers repeated.
bool echoes(const Message& reply, const Message& call) {
  const bool answer =
      std::strcmp(reply.command, kAccepted) == 0 || std::strcmp(reply.command, kBusy) == 0;
  return answer && std::strcmp(reply.argument, call.argument) == 0 && reply.param1 == call.param1 &&
         reply.param2 == call.param2;
}

// What the handsets of a load run share.
struct LoadRun {
  SocketAddress* address;
  const Options& options;
  std::atomic<int> replies{0};  // so far, by every handset
};

// Connects `link` as requests do: a refused connect (a station restarting)
// is tried again within --timeout unless --no-reconnect. False with the
// reason in `record`.
bool connectClient(const LoadRun& run, std::optional<StationLink>& link, ClientRecord& record) {
  std::string error;
  link =
      StationLink::open(run.address, timeoutOf(run.options), error, nullptr, run.options.reconnect);
  if (link) return true;
  if (!interruptRequested()) record.failure = cannotConnect(run.options, error);
  return false;
}

// Handset `index` (from 1) of a load run: connects, then places its calls
// one after another. A call whose connection the station closed before
// replying (it ended its run) is sent once more on a new connection, as a
// request is. `link` stays open for the caller to close.
void runLoadClient(int index, LoadRun& run, std::optional<StationLink>& link,
                   ClientRecord& record) {
  const Options& options = run.options;
  if (!connectClient(run, link, record)) return;
  bool answeredHere = false;  // a reply came over this connection
  const std::string label = std::string(kCall) + " " + escape(options.number);
  for (int call = 1; call <= options.calls; ++call) {
    // The integers tell the calls apart, so a reply to the wrong call shows.
    const Message request = makeMessage(kCall, options.number, index, call);
    bool sentAgain = false;
    for (;;) {
      const RequestReply exchange = link->exchange(wireText(request), timeoutOf(options));
      if (exchange.status == RequestReplyStatus::kReply) {
        const Message reply = replyOf(exchange);
        record.calls.push_back(
            CallRecord{reply.command, echoes(reply, request), exchange.waited, sentAgain});
        answeredHere = true;
        ++run.replies;
        break;
      }
      if (exchange.status == RequestReplyStatus::kInterrupted) return;
      if (worthSendingAgain(options, exchange, sentAgain)) {
        sentAgain = true;
        record.sentAgain.push_back("the station closed the connection before replying to " + label +
                                   " (call " + std::to_string(call) +
                                   "); sent it once more on a new connection");
        link.reset();
        if (!waitOutRunEnd() || !connectClient(run, link, record)) return;
        answeredHere = false;
        continue;
      }
      record.failure = describeFailure(exchange, label, options.timeoutSeconds, !answeredHere);
      return;
    }
  }
}

}  // namespace

int runLoad(const Invocation& invocation, std::FILE*, std::FILE* out, std::FILE* err) {
  const Options& options = invocation.options;
  if (options.clients > STATION_CAPACITY) {
    printMessage(err, "warning: the station holds " + std::to_string(STATION_CAPACITY) +
                          " handsets; it turns the others away");
  }
  const NetLibrary net;
  std::string error;
  SocketAddress* address = reachStation(net, options, error);
  if (address == nullptr) {
    printMessage(err, error);
    return kExitStation;
  }

  const auto clients = static_cast<std::size_t>(options.clients);
  std::vector<ClientRecord> records(clients);
  // Every connection stays open until the last handset is done: the station
  // ends its run when one of its handsets goes away.
  std::vector<std::optional<StationLink>> links(clients);
  LoadRun run{address, options};
  const Clock::time_point start = Clock::now();
  std::vector<std::thread> threads;
  {
    const InterruptCatcher catcher;
    for (std::size_t i = 0; i < clients; ++i) {
      threads.emplace_back(
          [&, i] { runLoadClient(static_cast<int>(i) + 1, run, links[i], records[i]); });
    }
    const std::string asked =
        std::to_string(static_cast<long long>(options.clients) * options.calls);
    const BackgroundSpinner spinner(
        err, showProgress(options, err),
        [&] { return "load, " + std::to_string(run.replies) + " of " + asked + " replies"; },
        start);
    for (std::thread& thread : threads) thread.join();
  }
  if (interruptRequested()) return kExitInterrupted;
  const Clock::duration elapsed = Clock::now() - start;
  links.clear();

  if (options.json) {
    writeOutput(out, formatLoadJson(records, options.calls, options.number, elapsed));
  } else {
    writeOutput(out, formatLoadReport(records, options.calls, options.number, elapsed));
  }
  for (std::size_t i = 0; i < clients; ++i) {
    for (const std::string& line : records[i].sentAgain) {
      printMessage(err, "handset " + std::to_string(i + 1) + ": " + line);
    }
  }
  bool complete = true;
  for (std::size_t i = 0; i < clients; ++i) {
    if (records[i].failure.empty()) continue;
    complete = false;
    printMessage(err, "handset " + std::to_string(i + 1) + ": " + records[i].failure);
  }
  return complete ? kExitOk : kExitStation;
}

}  // namespace basestation

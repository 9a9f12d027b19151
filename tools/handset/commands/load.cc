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
#include "tools/handset/output/output.h"
#include "tools/handset/output/spinner.h"
#include "tools/handset/output/lines.h"
#include "tools/handset/link/station_link.h"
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

// Connects `link` as requests do: a refused connect (a station restarting)
// is tried again within --timeout unless --no-reconnect. False with the
// reason in `record`.
bool connectClient(SocketAddress* address, const Options& options, std::optional<StationLink>& link,
                   ClientRecord& record) {
  std::string error;
  link = StationLink::open(address, timeoutOf(options), error, nullptr, options.reconnect);
  if (link) return true;
  if (!interruptRequested()) record.failure = cannotConnect(options, error);
  return false;
}

// One handset of a load run: connects, then places its calls one after
// another. A call whose connection the station closed before replying (it
// ended its run) is sent once more on a new connection, as a request is.
void runLoadClient(int index, SocketAddress* address, const Options& options,
                   std::optional<StationLink>& link, ClientRecord& record,
                   std::atomic<int>& replies) {
  if (!connectClient(address, options, link, record)) return;
  bool answeredHere = false;  // a reply came over this connection
  const std::string label = std::string(kCall) + " " + escape(options.number);
  for (int call = 1; call <= options.calls; ++call) {
    // The integers tell the calls apart, so a reply to the wrong call shows.
    const Message request = makeMessage(kCall, options.number, index, call);
    bool sentAgain = false;
    for (;;) {
      const Exchange exchange = link->exchange(wireText(request), timeoutOf(options));
      if (exchange.status == ExchangeStatus::kReply) {
        const Message reply = replyOf(exchange);
        record.calls.push_back(
            CallRecord{reply.command, echoes(reply, request), exchange.waited, sentAgain});
        answeredHere = true;
        ++replies;
        break;
      }
      if (exchange.status == ExchangeStatus::kInterrupted) return;
      if (worthSendingAgain(options, exchange, sentAgain)) {
        sentAgain = true;
        record.sentAgain.push_back("the station closed the connection before replying to " + label +
                                   " (call " + std::to_string(call) +
                                   "); sent it once more on a new connection");
        link.reset();
        if (!waitOutRunEnd() || !connectClient(address, options, link, record)) return;
        answeredHere = false;
        continue;
      }
      record.failure = describeFailure(exchange, label, options.timeoutSeconds, !answeredHere);
      return;
    }
  }
}

}  // namespace

int runLoad(const Invocation& invocation, std::FILE* out, std::FILE* err) {
  const Options& options = invocation.options;
  if (options.clients > STATION_CAPACITY) {
    std::fprintf(err, "handset: warning: the station holds %d handsets; it turns the others away\n",
                 STATION_CAPACITY);
  }
  const NetLibrary net;
  std::string error;
  SocketAddress* address = reachStation(net, options, error);
  if (address == nullptr) {
    std::fprintf(err, "handset: %s\n", error.c_str());
    return kExitStation;
  }

  const auto clients = static_cast<std::size_t>(options.clients);
  std::vector<ClientRecord> records(clients);
  // Every connection stays open until the last handset is done: the station
  // ends its run when one of its handsets goes away.
  std::vector<std::optional<StationLink>> links(clients);
  std::atomic<int> replies{0};
  std::atomic<std::size_t> finished{0};
  const Clock::time_point start = Clock::now();
  std::vector<std::thread> threads;
  {
    const InterruptCatcher catcher;
    for (std::size_t i = 0; i < clients; ++i) {
      threads.emplace_back([&, i] {
        runLoadClient(static_cast<int>(i) + 1, address, options, links[i], records[i], replies);
        ++finished;
      });
    }
    Spinner spinner(err, showProgress(options, err));
    const long long asked = static_cast<long long>(options.clients) * options.calls;
    while (finished < clients) {
      spinner.show("load, " + std::to_string(replies) + " of " + std::to_string(asked) + " replies",
                   Clock::now() - start);
      std::this_thread::sleep_for(kProgressTick);
    }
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
      std::fprintf(err, "handset: handset %zu: %s\n", i + 1, line.c_str());
    }
  }
  bool complete = true;
  for (std::size_t i = 0; i < clients; ++i) {
    if (records[i].failure.empty()) continue;
    complete = false;
    std::fprintf(err, "handset: handset %zu: %s\n", i + 1, records[i].failure.c_str());
  }
  return complete ? kExitOk : kExitStation;
}

}  // namespace basestation

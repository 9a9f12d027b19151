#include "tools/handset/commands.h"

#include <atomic>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

#include "tools/console/terminal.h"
#include "tools/handset/report.h"
#include "tools/handset/session.h"
#include "tools/handset/wire_text.h"

namespace basestation {

namespace {

// People at a terminal see that the station is being waited for; pipes get
// only the replies.
bool showProgress(const Options& options, std::FILE* err) {
  if (options.progress == Progress::kAuto) return isTerminal(err);
  return options.progress == Progress::kOn;
}

constexpr auto kProgressTick = std::chrono::milliseconds(250);

Clock::duration timeoutOf(const Options& options) {
  return std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(options.timeoutSeconds));
}

std::string stationName(const Options& options) {
  return options.host + ":" + std::to_string(options.port);
}

// Starts the socket library and resolves the station; nullptr after printing
// the reason.
SocketAddress* reachStation(const NetLibrary& net, const Options& options, std::FILE* err) {
  if (!net.started()) {
    std::fprintf(err, "handset: the socket library did not start\n");
    return nullptr;
  }
  std::string error;
  SocketAddress* address = resolveStation(options.host, options.port, error);
  if (address == nullptr) std::fprintf(err, "handset: %s\n", error.c_str());
  return address;
}

bool echoes(const Message& reply, const Message& call) {
  const bool answer =
      std::strcmp(reply.command, kAccepted) == 0 || std::strcmp(reply.command, kBusy) == 0;
  return answer && std::strcmp(reply.argument, call.argument) == 0 && reply.param1 == call.param1 &&
         reply.param2 == call.param2;
}

// One handset of a load run: connects, then places its calls one after another.
void runLoadClient(int index, SocketAddress* address, const Options& options,
                   std::optional<StationLink>& link, ClientRecord& record,
                   std::atomic<int>& replies) {
  std::string error;
  link = StationLink::open(address, error);
  if (!link) {
    record.failure = "cannot connect to " + stationName(options) + ": " + error;
    return;
  }
  const std::string label = std::string(kCall) + " " + escape(options.number);
  for (int call = 1; call <= options.calls; ++call) {
    // The integers tell the calls apart, so a reply to the wrong call shows.
    const Message request = makeMessage(kCall, options.number, index, call);
    const Exchange exchange = link->exchange(wireText(request), timeoutOf(options));
    if (exchange.status != ExchangeStatus::kReply) {
      record.failure = describeFailure(exchange, label, options.timeoutSeconds);
      return;
    }
    const Message reply =
        decodeMessage(std::string_view(exchange.received).substr(0, exchange.replySize));
    record.calls.push_back(CallRecord{reply.command, echoes(reply, request), exchange.waited});
    ++replies;
  }
}

}  // namespace

int runExchange(const Invocation& invocation, std::FILE* out, std::FILE* err) {
  const Options& options = invocation.options;
  const NetLibrary net;
  SocketAddress* address = reachStation(net, options, err);
  if (address == nullptr) return kExitStation;
  std::string error;
  std::optional<StationLink> link = StationLink::open(address, error);
  if (!link) {
    std::fprintf(err, "handset: cannot connect to %s: %s\n", stationName(options).c_str(),
                 error.c_str());
    return kExitStation;
  }
  Spinner spinner(err, showProgress(options, err));
  for (const Request& request : invocation.requests) {
    const Exchange exchange =
        link->exchange(request.wire, timeoutOf(options),
                       [&](Clock::duration waited) { spinner.show(request.label, waited); });
    spinner.clear();
    if (exchange.status != ExchangeStatus::kReply) {
      std::fprintf(err, "handset: %s\n",
                   describeFailure(exchange, request.label, options.timeoutSeconds).c_str());
      return kExitStation;
    }
    std::fprintf(out, "%s\n", replyLine(exchange, options.showWire || request.showWire).c_str());
    std::fflush(out);  // a reader of a pipe sees each reply as it comes
  }
  return kExitOk;
}

int runDecode(const Invocation& invocation, std::FILE* out) {
  for (const std::string& text : invocation.texts) {
    std::fprintf(out, "%s\n", decodeLine(text).c_str());
  }
  return kExitOk;
}

int runEncode(const Invocation& invocation, std::FILE* out) {
  std::fprintf(out, "%s\n", escape(invocation.requests.front().wire).c_str());
  return kExitOk;
}

int runLoad(const Invocation& invocation, std::FILE* out, std::FILE* err) {
  const Options& options = invocation.options;
  if (options.clients > STATION_CAPACITY) {
    std::fprintf(err, "handset: warning: the station holds %d handsets; it turns the others away\n",
                 STATION_CAPACITY);
  }
  const NetLibrary net;
  SocketAddress* address = reachStation(net, options, err);
  if (address == nullptr) return kExitStation;

  const auto clients = static_cast<std::size_t>(options.clients);
  std::vector<ClientRecord> records(clients);
  // Every connection stays open until the last handset is done: the station
  // ends its run when one of its handsets goes away.
  std::vector<std::optional<StationLink>> links(clients);
  std::atomic<int> replies{0};
  std::atomic<std::size_t> finished{0};
  const Clock::time_point start = Clock::now();
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < clients; ++i) {
    threads.emplace_back([&, i] {
      runLoadClient(static_cast<int>(i) + 1, address, options, links[i], records[i], replies);
      ++finished;
    });
  }
  if (showProgress(options, err)) {
    Spinner spinner(err, true);
    const long long asked = static_cast<long long>(options.clients) * options.calls;
    while (finished < clients) {
      spinner.show("load, " + std::to_string(replies) + " of " + std::to_string(asked) + " replies",
                   Clock::now() - start);
      std::this_thread::sleep_for(kProgressTick);
    }
  }
  for (std::thread& thread : threads) thread.join();
  const Clock::duration elapsed = Clock::now() - start;
  links.clear();

  std::fputs(formatLoadReport(records, options.calls, options.number, elapsed).c_str(), out);
  bool complete = true;
  for (std::size_t i = 0; i < clients; ++i) {
    if (records[i].failure.empty()) continue;
    complete = false;
    std::fprintf(err, "handset: handset %zu: %s\n", i + 1, records[i].failure.c_str());
  }
  return complete ? kExitOk : kExitStation;
}

}  // namespace basestation

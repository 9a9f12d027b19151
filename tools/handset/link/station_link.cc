#include "tools/handset/link/station_link.h"

#include <thread>

#include "tools/handset/link/interrupt.h"

namespace basestation {

namespace {

// A station ending its run drops its handsets a moment before it stops
// listening; a connect in between joins it and is dropped too. Restarts take a
// second (the restart loop's sleep, the service's), so waiting this long
// before connecting again costs nothing.
constexpr auto kRunEndGrace = std::chrono::milliseconds(500);

}  // namespace

Clock::duration timeoutOf(const Options& options) {
  return std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(options.timeoutSeconds));
}

std::string stationName(const Options& options) {
  return options.host + ":" + std::to_string(options.port);
}

std::string cannotConnect(const Options& options, const std::string& error) {
  return "cannot connect to " + stationName(options) + ": " + error;
}

bool waitOutRunEnd() {
  for (const Clock::time_point until = Clock::now() + kRunEndGrace;
       Clock::now() < until && !interruptRequested();) {
    std::this_thread::sleep_for(kProgressTick / 5);
  }
  return !interruptRequested();
}

bool worthSendingAgain(const Options& options, const Exchange& exchange, bool sentAgain) {
  return options.reconnect && !sentAgain && stationLeft(exchange);
}

SocketAddress* reachStation(const NetLibrary& net, const Options& options, std::string& error) {
  if (!net.started()) {
    error = "the socket library did not start";
    return nullptr;
  }
  return resolveStation(options.host, options.port, error);
}

int StationSession::open() {
  address_ = reachStation(net_, options_, failure_);
  if (address_ == nullptr) {
    std::fprintf(err_, "handset: %s\n", failure_.c_str());
    return kExitStation;
  }
  return connect(failure_);
}

Outcome StationSession::send(const Request& request, ReplyPrinter& printer, int line,
                             const std::string& where) {
  Outcome outcome;
  const std::string prefix = line > 0 ? where + ": " : "";
  for (;;) {
    {
      const InterruptCatcher catcher;
      outcome.exchange =
          link_->exchange(request.wire, timeoutOf(options_),
                          [&](Clock::duration waited) { spinner_.show(request.label, waited); });
    }
    spinner_.clear();
    const Exchange& exchange = outcome.exchange;
    if (exchange.status == ExchangeStatus::kInterrupted) {
      outcome.status = kExitInterrupted;
      return outcome;
    }
    if (exchange.status == ExchangeStatus::kReply) {
      answered_ = true;
      outcome.matched = printer.print(request, exchange, line, where, outcome.reconnected);
      return outcome;
    }
    outcome.matched = false;
    if (worthSendingAgain(options_, exchange, outcome.reconnected)) {
      std::fprintf(err_,
                   "handset: %sthe station closed the connection before replying to %s; "
                   "connecting again to send it once more\n",
                   prefix.c_str(), request.label.c_str());
      outcome.reconnected = true;
      link_.reset();
      bool waited = false;
      {
        const InterruptCatcher catcher;
        waited = waitOutRunEnd();
      }
      if (!waited) {
        outcome.status = kExitInterrupted;
        return outcome;
      }
      outcome.status = connect(outcome.failure);
      if (outcome.status != kExitOk) return outcome;
      continue;
    }
    outcome.failure = describeFailure(exchange, request.label, options_.timeoutSeconds, !answered_);
    std::fprintf(err_, "handset: %s%s\n", prefix.c_str(), outcome.failure.c_str());
    outcome.status = kExitStation;
    return outcome;
  }
}

int StationSession::connect(std::string& failure) {
  std::string error;
  const std::string label = "connect to " + stationName(options_);
  {
    const InterruptCatcher catcher;
    link_ = StationLink::open(
        address_, timeoutOf(options_), error,
        [&](Clock::duration waited) { spinner_.show(label, waited); }, options_.reconnect);
  }
  spinner_.clear();
  answered_ = false;
  if (link_) return kExitOk;
  if (interruptRequested()) return kExitInterrupted;
  failure = cannotConnect(options_, error);
  std::fprintf(err_, "handset: %s\n", failure.c_str());
  return kExitStation;
}

}  // namespace basestation

/*
 * Resolves the station once, keeps one connection to it, and takes each request as far as a reply,
 * an interruption or a failure. open must succeed before send, which uses the link without testing
 * for one. When the station leaves under a request and reconnects are on, send drops the link,
 * pauses, connects again and repeats that request once. What the session remembers of replies
 * belongs to one connection: connect resets it, and the wording of notes and failures depends on
 * it.
 */
#include "tools/handset/link/station_link.h"

#include <thread>

#include "tools/handset/link/interrupt.h"
#include "tools/handset/output/output.h"
#include "tools/handset/reports/run_html.h"
#include "tools/handset/wire/wire_text.h"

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

std::string cannotConnect(const Options& options, const std::string& error) {
  return "cannot connect to " + stationName(options) + ": " + error;
}

bool waitOutRunEnd() {
  // Sleeps in slices of a fifth of a progress tick, so that Ctrl-C ends the wait early.
  for (const Clock::time_point until = Clock::now() + kRunEndGrace;
       Clock::now() < until && !interruptRequested();) {
    std::this_thread::sleep_for(kProgressTick / 5);
  }
  // Asked again after the loop, so a Ctrl-C during the last slice counts too.
  return !interruptRequested();
}

// `sentAgain` limits a request to one repeat: if the station also leaves under the second attempt,
// send reports a failure.
bool worthSendingAgain(const Options& options, const RequestReply& exchange, bool sentAgain) {
  return options.reconnect && !sentAgain && stationLeft(exchange);
}

SocketAddress* reachStation(const NetLibrary& net, const Options& options, std::string& error) {
  if (!net.started()) {
    error = kNetNotStarted;
    return nullptr;
  }
  return resolveStation(options.host, options.port, error);
}

RunStatus StationSession::open() {
  address_ = reachStation(net_, options_, failure_);
  // Only a failed lookup is printed here, since connect prints its own failures.
  if (address_ == nullptr) {
    printMessage(err_, failure_);
    return RunStatus::kStationFailed;
  }
  return connect(failure_);
}

Outcome StationSession::send(const Request& request, ReplyPrinter& printer, int line,
                             const std::string& where) {
  Outcome outcome;
  const std::string prefix = line > 0 ? where + ": " : "";
  // Runs at most twice: the one `continue` needs outcome.reconnected to be false, and sets it
  // first.
  for (;;) {
    const Clock::time_point sent = Clock::now();
    {
      const InterruptCatcher catcher;
      outcome.exchange =
          link_->exchange(request.wire, timeoutOf(options_),
                          [&](Clock::duration waited) { spinner_.show(request.label, waited); });
    }
    spinner_.clear();
    const RequestReply& exchange = outcome.exchange;
    // Each attempt is reported, so a repeated request appears twice, each time with its own start
    // time.
    if (html_ != nullptr) html_->exchanged(request, exchange, sent);
    // Must come before lastReplyTo_ changes below: these bytes arrived ahead of this request, so
    // the note has to name the earlier reply.
    if (!exchange.unaskedBefore.empty()) {
      noteUnasked(prefix, exchange.unaskedBefore, outcome.unasked);
    }
    if (exchange.status == RequestReplyStatus::kInterrupted) {
      outcome.status = RunStatus::kInterrupted;
      return outcome;
    }
    if (exchange.status == RequestReplyStatus::kReply) {
      answered_ = true;
      // Set before the bytes after the reply are noted, so that their note names this request.
      lastReplyTo_ = request.label;
      outcome.matched = printer.print(request, exchange, line, where, outcome.reconnected);
      if (const std::string_view after = unaskedAfter(exchange); !after.empty()) {
        noteUnasked(prefix, after, outcome.unasked);
      }
      return outcome;
    }
    outcome.matched = false;
    if (worthSendingAgain(options_, exchange, outcome.reconnected)) {
      printMessage(err_, prefix + "the station closed the connection before replying to " +
                             request.label + "; connecting again to send it once more");
      outcome.reconnected = true;
      // Closes the old connection before the pause; connect fills link_ again.
      link_.reset();
      bool waited = false;
      {
        const InterruptCatcher catcher;
        waited = waitOutRunEnd();
      }
      if (!waited) {
        outcome.status = RunStatus::kInterrupted;
        return outcome;
      }
      // connect has already printed a failure and stored it in the outcome; an interruption leaves
      // the outcome's failure text empty.
      outcome.status = connect(outcome.failure);
      if (outcome.status != RunStatus::kOk) return outcome;
      continue;
    }
    // A reconnect clears answered_, so a failed second attempt is described as the first on its
    // connection, even if earlier requests of the run were answered.
    outcome.failure = describeFailure(exchange, request.label, options_.timeoutSeconds, !answered_);
    printMessage(err_, prefix + outcome.failure);
    outcome.status = RunStatus::kStationFailed;
    return outcome;
  }
}

void StationSession::noteUnasked(const std::string& prefix, std::string_view bytes,
                                 std::string& notes) {
  // An empty lastReplyTo_ means that no reply has come on this connection, whatever happened on an
  // earlier one.
  const std::string note = (lastReplyTo_.empty() ? "bytes arrived before any request: "
                                                 : "bytes arrived after the reply to " +
                                                       lastReplyTo_ + ", with no request: ") +
                           escape(bytes);
  printMessage(err_, prefix + note);
  notes += (notes.empty() ? "" : "; ") + note;
}

void StationSession::takeLeftovers(std::string& notes) {
  // link_ is empty after a failed or interrupted reconnect, and without a reply on this connection
  // there is none to tie the bytes to.
  if (!link_ || lastReplyTo_.empty()) return;
  const std::string left = link_->takeWaiting();
  if (!left.empty()) noteUnasked("", left, notes);
}

RunStatus StationSession::connect(std::string& failure) {
  std::string error;
  const std::string label = "connect to " + stationName(options_);
  {
    const InterruptCatcher catcher;
    link_ = StationLink::open(
        address_, timeoutOf(options_), error,
        [&](Clock::duration waited) { spinner_.show(label, waited); }, options_.reconnect);
  }
  spinner_.clear();
  // Cleared even when the connect failed, so nothing from the old connection reaches later notes.
  answered_ = false;
  lastReplyTo_.clear();
  if (link_) {
    if (html_ != nullptr) html_->connected();
    return RunStatus::kOk;
  }
  // open returns nothing both for a failure and for Ctrl-C, so the interruption is ruled out
  // before a failure is printed.
  if (interruptRequested()) return RunStatus::kInterrupted;
  failure = cannotConnect(options_, error);
  printMessage(err_, failure);
  return RunStatus::kStationFailed;
}

}  // namespace basestation

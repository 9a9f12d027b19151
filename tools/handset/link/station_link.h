// The handset's way to the station for a run: reaching it, the one
// connection, and one request sent with its reply printed, connecting again
// when the station ended its run under it.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "tools/handset/cli/command_line.h"
#include "tools/handset/link/socket_session.h"
#include "tools/handset/output/reply_printer.h"
#include "tools/handset/output/run_outcome.h"
#include "tools/handset/output/spinner.h"

namespace basestation {

class RunHtml;

// --timeout as a duration.
Clock::duration timeoutOf(const Options& options);

// Why a connect to the station failed with `error`.
std::string cannotConnect(const Options& options, const std::string& error);

// Starts the socket library and resolves the station; nullptr with the
// reason in `error`.
SocketAddress* reachStation(const NetLibrary& net, const Options& options, std::string& error);

// Before connecting again to a station that closed a connection under a
// request: waits out the moment in which a station ending its run still
// accepts connections. False when Ctrl-C ended the wait.
bool waitOutRunEnd();

// True when `exchange` may be sent once more on a new connection: reconnects
// are on, it has not been sent again yet, and the station went away under it.
bool worthSendingAgain(const Options& options, const RequestReply& exchange, bool sentAgain);

// The station's address and the one connection to it, with the spinner
// turning while it waits. When the station goes away under a request (it
// ended its run), it connects again and sends that request once more, unless
// --no-reconnect: a tester's next run may join a station that an earlier
// run's departure has already doomed.
class StationSession {
 public:
  StationSession(const Options& options, Spinner& spinner, std::FILE* err)
      : options_(options), spinner_(spinner), err_(err) {}

  // Resolves the station and connects: RunStatus::kOk, or the status that ends the
  // run (the reason printed).
  RunStatus open();

  // Tells `html` of every connection and exchange from now on.
  void reportTo(RunHtml* html) { html_ = html; }

  // Why open failed.
  const std::string& failure() const { return failure_; }

  // Sends `request` and prints its reply; `line` is its script line (0 for
  // the command line), `where` names it in reports.
  Outcome send(const Request& request, ReplyPrinter& printer, int line, const std::string& where);

  // Notes the bytes that came unasked after the last reply and are waiting
  // now, adding the note to `notes`.
  void takeLeftovers(std::string& notes);

 private:
  // Tells of `bytes` that came with no request, before or after a reply, and
  // adds the note to `notes`.
  void noteUnasked(const std::string& prefix, std::string_view bytes, std::string& notes);

  // Connects to the resolved station: RunStatus::kOk, or the status that ends the
  // run with the reason printed and in `failure`.
  RunStatus connect(std::string& failure);

  const Options& options_;
  Spinner& spinner_;
  std::FILE* err_;
  const NetLibrary net_;
  SocketAddress* address_ = nullptr;
  std::optional<StationLink> link_;
  RunHtml* html_ = nullptr;
  bool answered_ = false;    // a reply came over this connection
  std::string lastReplyTo_;  // the request whose reply came last on this connection
  std::string failure_;
};

}  // namespace basestation

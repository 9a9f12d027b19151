// handset conform: the invocation checked (its usage errors, the selection,
// --list), then the four sessions, each case's row printed once decided,
// then the reports: the details and summary, --html, --junit and the status.
#include "tools/handset/station_suite/conform.h"

#include <atomic>
#include <csignal>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "protocol/station_constants.h"
#include "tools/handset/client_suite/client_suite.h"
#include "tools/handset/commands/commands.h"
#include "tools/handset/link/interrupt.h"
#include "tools/handset/link/socket_session.h"
#include "tools/handset/link/station_link.h"
#include "tools/handset/output/output.h"
#include "tools/handset/output/spinner.h"
#include "tools/handset/station_suite/sessions.h"
#include "tools/handset/system/clock.h"
#include "tools/handset/wire/numbers.h"
#include "tools/handset/wire/station_timing.h"
#include "tools/handset/wire/wire_text.h"

namespace basestation {

namespace {

// The selected cases: those that run, and those left out for want of
// --station-command.
struct Selection {
  std::vector<const ConformCase*> runnable;
  std::vector<LeftOut> leftOut;
};

// How the sessions went, for the reports.
struct SessionsOutcome {
  std::string stop;      // why no further station could be started
  std::string runError;  // why the run could not judge the station at all
  int signal = 0;        // the signal that interrupted the run, 0 for none
  double seconds = 0;
};

// Refuses a usage error, answers --list, and otherwise fills `selection`
// and says the run may go on (nullopt); a status when the command ends here.
std::optional<int> checkInvocation(const Invocation& invocation, std::FILE* out, std::FILE* err,
                                   Selection& selection) {
  const Options& options = invocation.options;
  const ConformOptions& conform = invocation.conform;
  if (!conform.stationCommand.empty() && options.host != kDefaultHost) {
    printMessage(err, "conform: --host " + escape(options.host) +
                          " does not apply with --station-command: the stations the suite "
                          "starts listen on this machine (give one or the other)");
    return kExitUsage;
  }
  if (conform.oneAtATime && conform.stationCommand.empty()) {
    printMessage(err,
                 "conform: --one-at-a-time orders the stations --station-command starts: give "
                 "it with --station-command");
    return kExitUsage;
  }
  if (conform.clientTimeoutSeconds > 0) {
    printMessage(err,
                 "conform: --client-timeout declares a handset's reply timeout: give it with "
                 "--client-command");
    return kExitUsage;
  }
  if (!casesPatternHolds(conform, err)) return kExitUsage;
  const std::vector<const ConformCase*> selected = selectCases(conform.cases);
  const bool own = !conform.stationCommand.empty();
  if (selected.empty()) {
    printMessage(
        err, "conform: no case matches '" + escape(conform.cases) + "' (handset conform --list)");
    return kExitUsage;
  }
  if (conform.list) {
    for (const ConformCase* c : selected) {
      writeOutput(out, options.json ? caseListJson(*c, c->needsOwnStation())
                                    : caseListLine(*c, c->needsOwnStation(), conform.verbose));
    }
    return kExitOk;
  }
  for (const ConformCase* c : selected) {
    if (own || !c->needsOwnStation()) {
      selection.runnable.push_back(c);
    } else {
      selection.leftOut.push_back(leftOutFor(*c));
    }
  }
  if (selection.runnable.empty()) {
    printMessage(err, "conform: every selected case needs --station-command");
    return kExitUsage;
  }
  if (!own) {
    const std::size_t left = selection.leftOut.size();
    printMessage(err, "conform: running against the station at " + escape(options.host) + ":" +
                          std::to_string(options.port) +
                          " (fresh, with no other client, as the suite expects); the suite "
                          "holds up to " +
                          std::to_string(STATION_CAPACITY) +
                          " connections, and its departure at the end ends the station's run, "
                          "as any client's does" +
                          (left > 0 ? " (" + std::to_string(left) +
                                          (left == 1 ? " case needs" : " cases need") +
                                          " --station-command, left out)"
                                    : ""));
  }
  if (!reportPathHolds(options, err)) return kExitUsage;
  if (conform.pace) {
    printMessage(err, "conform: judging at pace " + formatShortest(*conform.pace) +
                          " (--pace): the station's waits and the times the suite allows it "
                          "are " +
                          formatShortest(*conform.pace) + " of the protocol's");
  }
  return std::nullopt;
}

// Runs the sessions (see runAllSessions) and prints every row once its case
// is decided.
SessionsOutcome runSessions(const Invocation& invocation, Results& results,
                            Clock::time_point origin, std::FILE* out, std::FILE* err) {
  const Options& options = invocation.options;
  const std::string total = std::to_string(results.all().size());
  BackgroundSpinner spinner(
      err, showProgress(options, err),
      [&] {
        return "conform, " + std::to_string(results.doneCount()) + " of " + total + " cases done";
      },
      origin);
  SessionsOutcome outcome;
  DecidedRows rows(options.json, out);
  std::size_t settled = 0;
  // Settles the rows up to `upTo`, then prints them.
  const auto show = [&](std::size_t upTo, const std::string& whyUnseen) {
    settled = settle(results.all(), settled, upTo, whyUnseen, options.host, options.port);
    rows.print(results.all(), upTo);
  };
  SessionReasons reasons;
  std::atomic<bool> ended{false};
  std::thread sessions([&] {
    runAllSessions(options, invocation.conform, results, origin, reasons);
    ended = true;
  });
  while (!ended) {
    // An error of the run has no table. It is known before any case it
    // decides, so a prefix taken before it is looked at holds none of them.
    const std::size_t decided = results.decidedPrefix();
    if (sharedReason(reasons.runError).empty()) show(decided, "");
    results.waitDecision(kPollSlice);
  }
  sessions.join();
  outcome.stop = reasons.stop;
  outcome.runError = reasons.runError;
  outcome.signal = interruptSignal();
  if (outcome.runError.empty()) {
    // A case none of the sessions saw, whatever the reason, is not OK.
    show(results.all().size(), interruptSignal() != 0 ? std::string("the run was interrupted")
                               : !outcome.stop.empty()
                                   ? outcome.stop
                                   : "its session ended before it was observed");
  }
  spinner.stop();
  outcome.seconds = secondsBetween(origin, Clock::now());
  return outcome;
}

// The details and summary, --html and --junit; the exit status.
int writeReports(const Invocation& invocation, const Selection& selection,
                 const std::vector<CaseResult>& all, const SessionsOutcome& outcome, std::FILE* out,
                 std::FILE* err) {
  const Options& options = invocation.options;
  const ConformOptions& conform = invocation.conform;
  const int signal = outcome.signal;
  const std::string target = conform.stationCommand.empty()
                                 ? stationName(options)
                                 : "stations started by " + conform.stationCommand;
  if (!outcome.runError.empty() && signal == 0) {
    return endUnjudgedRun(invocation, target, outcome.runError, outcome.seconds, err);
  }
  const double pace = conform.pace.value_or(1);
  if (options.json) {
    writeOutput(out, formatConformJsonSummary(all, outcome.seconds, pace));
  } else {
    writeOutput(out, formatConformTail(all, outcome.seconds, conform.verbose, pace));
  }
  // The reasons are escaped where their bytes came in (a station's output
  // lines, say): escaped again, "\\n" would read "\\\\n".
  if (!outcome.stop.empty()) printMessage(err, "conform: " + outcome.stop);
  return endConformRun(invocation, all, selection.leftOut,
                       {target, "stations", outcome.seconds, outcome.signal, pace}, err);
}

}  // namespace

int runConform(const Invocation& invocation, std::FILE* out, std::FILE* err) {
  if (!invocation.conform.clientCommand.empty()) return runClientConform(invocation, out, err);
  Selection selection;
  if (const std::optional<int> status = checkInvocation(invocation, out, err, selection)) {
    return *status;
  }
  const NetLibrary net;
  if (!net.started()) {
    printMessage(err, kNetNotStarted);
    return kExitStation;
  }
  const Clock::time_point origin = Clock::now();
  Results results(selection.runnable);
  // Ctrl-C and SIGTERM end the sessions at their next wake-up; what ran is
  // reported, the rest BLOCKED, and every station stopped first.
  const InterruptCatcher interrupt;
  const TerminateCatcher terminate;
  const SessionsOutcome outcome = runSessions(invocation, results, origin, out, err);
  return writeReports(invocation, selection, results.all(), outcome, out, err);
}

}  // namespace basestation

/*
 * Runs the conformance suite from the parsed command line to the exit status. Usage errors and
 * --list return before any socket or thread exists; after that, four sessions run one after
 * another, each with its own Station, and write their verdicts into one shared Results. After each
 * session the rows it has decided are printed in table order, and the summary, the HTML and the
 * JUnit report are made from the same rows at the end. Two strings shared by the sessions steer
 * the run: stop holds why no further station may start, runError why nothing could be judged.
 */
#include "tools/handset/conform/conform.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <thread>

#include "protocol/station_constants.h"
#include "tools/handset/cli/exit_status.h"
#include "tools/handset/conform/conform_html.h"
#include "tools/handset/conform/fresh_sessions.h"
#include "tools/handset/conform/junit.h"
#include "tools/handset/conform/main_session.h"
#include "tools/handset/conform/report.h"
#include "tools/handset/conform/suite.h"
#include "tools/handset/conform/timing.h"
#include "tools/handset/link/interrupt.h"
#include "tools/handset/link/socket_session.h"
#include "tools/handset/output/output.h"
#include "tools/handset/output/spinner.h"
#include "tools/handset/wire/wire_text.h"

namespace basestation {

namespace {

// The sessions of a run, in order: the main one, three clients at a fresh
// station's start, a half-close, a taken port.
constexpr int kSessions = 4;

// The session (from 0) that observes a case.
int sessionOf(const ConformCase& c) {
  // A case without a judged check belongs to the main session, number 0. The numbers returned here
  // must match the order in which runConform() starts its sessions, or a row would be printed as
  // blocked before its session has run.
  const JudgedCheck* judged = c.judged();
  if (judged == nullptr) return 0;
  switch (judged->observation) {
    case Observation::kThreeClients:
    case Observation::kEndAfterIdle:
      return 1;
    case Observation::kHalfClose:
    case Observation::kEndAfterOrderly:
      return 2;
    case Observation::kPortTaken:
      return 3;
    // Other observations are made in the main session. An observation made in a later session
    // needs its own label above.
    default:
      return 0;
  }
}

}  // namespace

// Returns kExitUsage for a request that cannot be run, kExitRunError when the station could not be
// judged at all, and otherwise a status drawn from the verdicts, the reports and any signal.
int runConform(const Invocation& invocation, std::FILE* out, std::FILE* err) {
  const Options& options = invocation.options;
  const ConformOptions& conform = invocation.conform;
  // The comparison is by value, so giving the default host explicitly together with
  // --station-command is accepted.
  if (!conform.stationCommand.empty() && options.host != kDefaultHost) {
    printMessage(err, "conform: --host " + escape(options.host) +
                          " does not apply with --station-command: the stations the suite "
                          "starts listen on this machine (give one or the other)");
    return kExitUsage;
  }
  // Checked before the selection, so a stray comma gets its own message and not the one for
  // patterns that match nothing.
  if (emptyCasesItem(conform.cases)) {
    printMessage(err, "conform: --cases '" + escape(conform.cases) +
                          "' has an empty pattern: separate patterns with single commas, with "
                          "none at either end");
    return kExitUsage;
  }
  const std::vector<const ConformCase*> selected = selectCases(conform.cases);
  const bool own = !conform.stationCommand.empty();
  if (selected.empty()) {
    printMessage(
        err, "conform: no case matches '" + escape(conform.cases) + "' (handset conform --list)");
    return kExitUsage;
  }
  // Listing comes before the split below, so cases that need --station-command are listed even
  // when it is not given.
  if (conform.list) {
    for (const ConformCase* c : selected) {
      writeOutput(out, options.json ? caseListJson(*c) : caseListLine(*c, conform.verbose));
    }
    return kExitOk;
  }
  // Only runnable cases get a row in Results. Those left out are counted in the notice below and
  // handed to the JUnit report, and they do not affect the exit status.
  std::vector<const ConformCase*> runnable;
  std::vector<const ConformCase*> leftOut;  // they need --station-command
  for (const ConformCase* c : selected) {
    (own || !c->needsOwnStation() ? runnable : leftOut).push_back(c);
  }
  if (runnable.empty()) {
    printMessage(err, "conform: every selected case needs --station-command");
    return kExitUsage;
  }
  if (!own) {
    const std::size_t left = leftOut.size();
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
  // Tried before the first session, so an unusable path ends the run at once and not after all the
  // waiting.
  if (!options.junitPath.empty()) {
    std::string error;
    if (!checkReportPath(options.junitPath, error)) {
      printMessage(err, "conform: " + escape(error));
      return kExitUsage;
    }
  }
  const NetLibrary net;
  if (!net.started()) {
    printMessage(err, "the socket library did not start");
    return kExitStation;
  }
  const Clock::time_point origin = Clock::now();
  Results results(runnable);
  std::atomic<bool> running{true};
  std::thread progress;
  if (showProgress(options, err)) {
    // The thread uses locals of this function by reference, and destroying a std::thread that is
    // still joinable terminates the program. So no return may be added between here and the join
    // below.
    progress = std::thread([&] {
      Spinner spinner(err, true);
      const std::string total = std::to_string(runnable.size());
      while (running) {
        spinner.show(
            "conform, " + std::to_string(results.doneCount()) + " of " + total + " cases done",
            Clock::now() - origin);
        std::this_thread::sleep_for(kProgressTick);
      }
    });
  }
  // Ctrl-C and SIGTERM end the sessions at their next wake-up; what ran is
  // reported, the rest BLOCKED, and every station stopped first.
  const InterruptCatcher interrupt;
  const TerminateCatcher terminate;
  std::string stop;      // why no further station may be started
  std::string runError;  // why the run could not judge the station at all
  // The rows are printed in table order as soon as every case up to them is
  // decided: a case is, once the session that observes it has ended.
  std::size_t printed = 0;
  // Takes the number of sessions ended and prints the unbroken stretch of rows they decide. A row
  // of a later session holds back the ones behind it: with rows of sessions 0, 1, 0, the first
  // call prints one row and the second call the other two.
  const auto print = [&](int sessionsEnded) {
    std::vector<CaseResult>& all = results.all();
    std::size_t upTo = printed;
    while (upTo < all.size() && sessionOf(*all[upTo].conformCase) < sessionsEnded) ++upTo;
    if (upTo == printed || !runError.empty()) return;
    // Works on a copy of just the new rows, printed up to but not including upTo, so that rows of
    // sessions still to come are not marked as blocked.
    std::vector<CaseResult> decided(all.begin() + printed, all.begin() + upTo);
    // A case none of the sessions saw, whatever the reason, is not OK.
    const int signal = interruptSignal();
    // The first reason that applies is given: an interruption comes before stop, because it also
    // explains why sessions were skipped.
    blockUnobserved(decided, signal != 0     ? std::string("the run was interrupted")
                             : !stop.empty() ? stop
                                             : "its session ended before it was observed");
    for (CaseResult& result : decided) {
      if (result.verdict == Verdict::kFailed) {
        result.reproduce = reproduceCommand(*result.conformCase, options.host, options.port);
      }
    }
    // Copied back before formatting, since the formatters read from the full list, as do the
    // summary and the reports later.
    std::copy(decided.begin(), decided.end(), all.begin() + printed);
    writeOutput(out, options.json ? formatConformJsonRows(all, printed, upTo)
                                  : formatConformRows(all, printed, upTo));
    flushOutput(out);  // a CI log shows each row when it is decided
    printed = upTo;
  };
  int sessionsEnded = 0;
  // A skipped session still counts as ended, so its rows are printed as blocked and the numbers
  // stay in step with sessionOf(). The Station is destroyed at the end of the inner block, before
  // the rows are printed.
  const auto session = [&](auto run) {
    if (!interruptRequested() && runError.empty()) {
      Station station(options, conform, origin, stop, runError);
      run(station);
    }
    print(++sessionsEnded);
  };
  session([&](Station& station) { runMainSession(station, results, origin); });
  session([&](Station& station) { runThreeClients(station, results, origin); });
  session([&](Station& station) { runHalfClose(station, results, origin); });
  session([&](Station& station) { runPortTaken(station, results, options); });
  const int signal = interruptSignal();
  print(kSessions);
  // The spinner thread sees this at its next tick. It is joined before the summary is written, so
  // the two do not mix on a terminal.
  running = false;
  if (progress.joinable()) progress.join();
  // After a signal this message is passed over, and the interruption is reported at the end
  // instead.
  if (!runError.empty() && signal == 0) {
    printMessage(err, "conform: " + runError + " (no case judged)");
    return kExitRunError;
  }
  const double seconds = secondsBetween(origin, Clock::now());
  std::vector<CaseResult>& all = results.all();
  if (options.json) {
    writeOutput(out, formatConformJsonSummary(all, seconds));
  } else {
    writeOutput(out, formatConformTail(all, seconds, conform.verbose));
  }
  const Tally counts = tally(all);
  // A blocked case fails the run just as a failed one does, since it was not shown to hold.
  // Non-strict results count only with strict set.
  bool failed = counts.failed > 0 || counts.blocked > 0 || (conform.strict && counts.nonStrict > 0);
  if (!stop.empty()) printMessage(err, "conform: " + escape(stop));
  // The signal outranks the verdicts. This status is passed to the HTML report, so the page can
  // state the one the run ends with.
  const int ended = signal == SIGTERM ? kExitTerminated
                    : signal != 0     ? kExitInterrupted
                    : failed          ? kExitStation
                                      : kExitOk;
  // Any other value than the one passed in means the page was not written as asked, which turns a
  // passing run into kExitStation.
  if (writeConformHtml(invocation, all, seconds, ended, err) != ended) failed = true;
  if (!options.junitPath.empty()) {
    std::string error;
    if (!writeConformJunit(options.junitPath, all, leftOut, seconds, error)) {
      printMessage(err, "conform: " + error);
      return kExitStation;
    }
  }
  if (signal != 0) {
    printMessage(err, std::string("conform: interrupted by ") +
                          (signal == SIGTERM ? "SIGTERM" : "Ctrl-C") +
                          "; the stations it started are stopped");
    return signal == SIGTERM ? kExitTerminated : kExitInterrupted;
  }
  return failed ? kExitStation : kExitOk;
}

}  // namespace basestation

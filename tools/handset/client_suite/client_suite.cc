/*
 * Checks the invocation, then runs each selected case on a thread of its own while the main thread
 * prints the results. The two sides meet at the board: a case stores its result under its index in
 * the selection, and the main thread prints the rows decided without a gap from the first, which
 * keeps table order whatever order the cases finish in. The summary and the reports follow once
 * every row is out and every thread joined.
 */
#include "tools/handset/client_suite/client_suite.h"

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tools/handset/cli/exit_status.h"
#include "tools/handset/client_suite/client_cases.h"
#include "tools/handset/client_suite/client_integers.h"
#include "tools/handset/client_suite/client_run.h"
#include "tools/handset/link/interrupt.h"
#include "tools/handset/link/socket_session.h"
#include "tools/handset/output/output.h"
#include "tools/handset/output/spinner.h"
#include "tools/handset/reports/conform_report.h"
#include "tools/handset/reports/run_end.h"
#include "tools/handset/suite/board.h"
#include "tools/handset/suite/decided_rows.h"
#include "tools/handset/system/clock.h"
#include "tools/handset/wire/wire_text.h"

namespace basestation {

namespace {

// Refuses a usage error and answers --list; otherwise the selected cases
// and nullopt.
std::optional<int> checkClientInvocation(const Invocation& invocation, std::FILE* out,
                                         std::FILE* err, std::vector<const SuiteCase*>& selected) {
  const Options& options = invocation.options;
  const ConformOptions& conform = invocation.conform;
  if (!conform.stationCommand.empty() || conform.oneAtATime) {
    printMessage(err,
                 "conform: --client-command judges a handset, --station-command a station: give "
                 "one or the other");
    return kExitUsage;
  }
  if (conform.pace) {
    printMessage(err,
                 "conform: --pace does not apply with --client-command: the handset suite "
                 "plays the station at the protocol's pace, since a handset's patience is "
                 "judged against the real station's");
    return kExitUsage;
  }
  // The value is compared, not whether the option was given, so naming the default host outright
  // is accepted.
  if (options.host != kDefaultHost) {
    printMessage(err,
                 "conform: --host does not apply with --client-command: the suite listens "
                 "on " +
                     std::string(kDefaultHost) + ", a port a case");
    return kExitUsage;
  }
  if (!casesPatternHolds(conform, err)) return kExitUsage;
  selected = selectCasesFrom(clientSuiteCases(), conform.cases);
  if (selected.empty()) {
    printMessage(err, "conform: no case matches '" + escape(conform.cases) +
                          "' (handset conform --client-command CMD --list)");
    return kExitUsage;
  }
  // Listing comes after the selection, so it honours the case pattern, and before the report path
  // is checked, which only a real run needs.
  if (conform.list) {
    for (const SuiteCase* c : selected) {
      writeOutput(
          out, options.json ? caseListJson(*c, false) : caseListLine(*c, false, conform.verbose));
    }
    return kExitOk;
  }
  if (!reportPathHolds(options, err)) return kExitUsage;
  return std::nullopt;
}

}  // namespace

int runClientConform(const Invocation& invocation, std::FILE* out, std::FILE* err) {
  const Options& options = invocation.options;
  const ConformOptions& conform = invocation.conform;
  std::vector<const SuiteCase*> selected;
  // This tests whether a status is set, not its value: a finished --list gives kExitOk and must
  // return here too.
  if (const std::optional<int> status = checkClientInvocation(invocation, out, err, selected)) {
    return *status;
  }
  const NetLibrary net;
  if (!net.started()) {
    printMessage(err, kNetNotStarted);
    return kExitStation;
  }
  const std::size_t count = selected.size();
  printMessage(err, "conform: judging the handset run by " + escapeControls(conform.clientCommand) +
                        " (" + clientSession(judgedIntegers(conform.clientCommand)) + "), " +
                        std::to_string(count) +
                        (count == 1 ? " case on a port of its own"
                                    : " cases side by side, each on a port of its own"));
  // One origin for the wire logs of all cases, the spinner and the total time, so times from cases
  // running side by side can be compared.
  const Clock::time_point origin = Clock::now();
  // Ctrl-C and SIGTERM end every case at its next look; each stops its
  // handset first.
  const InterruptCatcher interrupt;
  const TerminateCatcher terminate;
  // A declared timeout of 100 s gives a bound of 160 s; 30 s would give 90 s, so the minimum of
  // 120 s holds.
  const double endSeconds = clientEndSeconds(conform.clientTimeoutSeconds);
  Board board(std::vector<CaseResult>(selected.size()));
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < selected.size(); ++i) {
    const ClientCase& c = clientCaseOf(*selected[i]);
    // A listener that could not be opened is not checked here: runClientCase() reports it as a
    // BLOCKED case, so the row still appears. It also closes the socket.
    CaseListener listener = listenForCase();
    // The index and the listener are copied because each turn of the loop has its own. The board,
    // the options and the selection are borrowed, so every thread must be joined before this
    // function returns.
    threads.emplace_back([&board, &c, &conform, &selected, origin, i, listener, endSeconds] {
      CaseResult result = runClientCase(c, conform.clientCommand, listener, origin, endSeconds);
      // The selected row, as the reports order and name the cases by it.
      result.suiteCase = selected[i];
      // The result is stored before the case is counted as done.
      board.decide(i, std::move(result));
      board.done();
    });
  }
  const std::string total = std::to_string(selected.size());
  // The text callback reads the board and the total by reference, so both are declared before the
  // spinner and outlive it.
  BackgroundSpinner spinner(
      err, showProgress(options, err),
      [&] {
        return "conform, " + std::to_string(board.doneCount()) + " of " + total + " cases done";
      },
      origin);
  DecidedRows rows(options.json, out);
  // With the first and third cases decided but not the second, only the first row can be printed.
  // An interrupted case returns a BLOCKED result as well, so the loop still reaches its end.
  while (rows.printed() < selected.size()) {
    board.waitDecision(kPollSlice);
    rows.print(board.all(), board.decidedPrefix());
  }
  // A printed row shows that its result is stored, not that its thread has finished with the
  // board.
  for (std::thread& thread : threads) thread.join();
  spinner.stop();
  // The time of the whole run, not the sum of the cases, which overlap.
  const double seconds = std::chrono::duration<double>(Clock::now() - origin).count();
  const std::vector<CaseResult>& all = board.all();
  writeOutput(out, options.json ? formatConformJsonSummary(all, seconds)
                                : formatConformTail(all, seconds, conform.verbose));
  // The signal is read after every case has ended, so one that came at any point in the cases' run
  // can decide the exit status.
  return endConformRun(
      invocation, all, {},
      {"handsets run by " + conform.clientCommand, "handsets", seconds, interruptSignal()}, err);
}

}  // namespace basestation

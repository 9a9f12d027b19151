#include "tools/handset/client_suite/client_suite.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tools/handset/cli/exit_status.h"
#include "tools/handset/client_suite/client_cases.h"
#include "tools/handset/client_suite/client_run.h"
#include "tools/handset/conform/report.h"
#include "tools/handset/conform/run_end.h"
#include "tools/handset/conform/suite.h"
#include "tools/handset/link/interrupt.h"
#include "tools/handset/link/socket_session.h"
#include "tools/handset/output/output.h"
#include "tools/handset/output/spinner.h"
#include "tools/handset/wire/wire_text.h"

namespace basestation {

namespace {

// Refuses a usage error and answers --list; otherwise the selected cases
// and nullopt.
std::optional<int> checkClientInvocation(const Invocation& invocation, std::FILE* out,
                                         std::FILE* err,
                                         std::vector<const ConformCase*>& selected) {
  const Options& options = invocation.options;
  const ConformOptions& conform = invocation.conform;
  if (!conform.stationCommand.empty() || conform.oneAtATime) {
    printMessage(err,
                 "conform: --client-command judges a handset, --station-command a station: give "
                 "one or the other");
    return kExitUsage;
  }
  if (options.host != kDefaultHost) {
    printMessage(err,
                 "conform: --host does not apply with --client-command: the suite listens "
                 "on " +
                     std::string(kClientHost) + ", a port a case");
    return kExitUsage;
  }
  if (!casesPatternHolds(conform, err)) return kExitUsage;
  selected = selectCasesFrom(clientConformCases(), conform.cases);
  if (selected.empty()) {
    printMessage(err, "conform: no case matches '" + escape(conform.cases) +
                          "' (handset conform --client-command CMD --list)");
    return kExitUsage;
  }
  if (conform.list) {
    for (const ConformCase* c : selected) {
      writeOutput(out, options.json ? caseListJson(*c) : caseListLine(*c, conform.verbose));
    }
    return kExitOk;
  }
  if (!reportPathHolds(options, err)) return kExitUsage;
  return std::nullopt;
}

// The results as the cases' threads decide them.
class Board {
 public:
  explicit Board(std::size_t size) : results_(size), decided_(size, false) {}
  void decide(std::size_t index, CaseResult result) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      results_[index] = std::move(result);
      decided_[index] = true;
      ++done_;
    }
    changed_.notify_all();
  }
  // Waits for a change, or for a moment; the number decided from the first
  // on, in table order.
  std::size_t decidedPrefix() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, std::chrono::milliseconds(200));
    std::size_t prefix = 0;
    while (prefix < decided_.size() && decided_[prefix]) ++prefix;
    return prefix;
  }
  int doneCount() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return done_;
  }
  std::vector<CaseResult> copy(std::size_t begin, std::size_t end) {
    const std::lock_guard<std::mutex> lock(mutex_);
    return std::vector<CaseResult>(results_.begin() + static_cast<std::ptrdiff_t>(begin),
                                   results_.begin() + static_cast<std::ptrdiff_t>(end));
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<CaseResult> results_;
  std::vector<bool> decided_;
  int done_ = 0;
};

}  // namespace

int runClientConform(const Invocation& invocation, std::FILE* out, std::FILE* err) {
  const Options& options = invocation.options;
  const ConformOptions& conform = invocation.conform;
  std::vector<const ConformCase*> selected;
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
                        " (" + kClientSession + "), " + std::to_string(count) +
                        (count == 1 ? " case on a port of its own"
                                    : " cases side by side, each on a port of its own"));
  const SuiteClock::time_point origin = SuiteClock::now();
  // Ctrl-C and SIGTERM end every case at its next look; each stops its
  // handset first.
  const InterruptCatcher interrupt;
  const TerminateCatcher terminate;
  Board board(selected.size());
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < selected.size(); ++i) {
    const ClientCase& c = clientCaseOf(*selected[i]);
    CaseListener listener = listenForCase();
    threads.emplace_back([&board, &c, &conform, &selected, origin, i, listener] {
      CaseResult result = runClientCase(c, conform.clientCommand, listener, origin);
      // The selected row, as the reports order and name the cases by it.
      result.conformCase = selected[i];
      board.decide(i, std::move(result));
    });
  }
  const std::string total = std::to_string(selected.size());
  BackgroundSpinner spinner(
      err, showProgress(options, err),
      [&] {
        return "conform, " + std::to_string(board.doneCount()) + " of " + total + " cases done";
      },
      origin);
  std::size_t printed = 0;
  while (printed < selected.size()) {
    const std::size_t upTo = board.decidedPrefix();
    if (upTo == printed) continue;
    const std::vector<CaseResult> rows = board.copy(0, upTo);
    writeOutput(out, options.json ? formatConformJsonRows(rows, printed, upTo)
                                  : formatConformRows(rows, printed, upTo));
    flushOutput(out);  // a CI log shows each row when it is decided
    printed = upTo;
  }
  for (std::thread& thread : threads) thread.join();
  spinner.stop();
  const double seconds = std::chrono::duration<double>(SuiteClock::now() - origin).count();
  const std::vector<CaseResult> all = board.copy(0, selected.size());
  writeOutput(out, options.json ? formatConformJsonSummary(all, seconds)
                                : formatConformTail(all, seconds, conform.verbose));
  return endConformRun(invocation, all, {}, seconds, interruptSignal(), "handsets", err);
}

}  // namespace basestation

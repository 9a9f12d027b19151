#include "tools/handset/conform/conform.h"

#include <atomic>
#include <csignal>
#include <thread>

#include "protocol/station_constants.h"
#include "tools/handset/commands/commands.h"
#include "tools/handset/conform/conform_html.h"
#include "tools/handset/conform/fresh_sessions.h"
#include "tools/handset/conform/junit.h"
#include "tools/handset/conform/main_session.h"
#include "tools/handset/conform/report.h"
#include "tools/handset/conform/suite.h"
#include "tools/handset/conform/timing.h"
#include "tools/handset/link/interrupt.h"
#include "tools/handset/output/output.h"
#include "tools/handset/output/spinner.h"
#include "tools/handset/wire/wire_text.h"

namespace basestation {

int runConform(const Invocation& invocation, std::FILE* out, std::FILE* err) {
  const Options& options = invocation.options;
  const ConformOptions& conform = invocation.conform;
  if (!conform.stationCommand.empty() && options.host != kDefaultHost) {
    std::fprintf(err,
                 "handset: conform: --host %s does not apply with --station-command: the "
                 "stations the suite starts listen on this machine (give one or the other)\n",
                 escape(options.host).c_str());
    return kExitUsage;
  }
  if (emptyCasesItem(conform.cases)) {
    std::fprintf(err,
                 "handset: conform: --cases '%s' has an empty pattern: separate patterns with "
                 "single commas, with none at either end\n",
                 escape(conform.cases).c_str());
    return kExitUsage;
  }
  const std::vector<const ConformCase*> selected = selectCases(conform.cases);
  const bool own = !conform.stationCommand.empty();
  if (selected.empty()) {
    std::fprintf(err, "handset: conform: no case matches '%s' (handset conform --list)\n",
                 escape(conform.cases).c_str());
    return kExitUsage;
  }
  if (conform.list) {
    for (const ConformCase* c : selected) writeOutput(out, caseListLine(*c));
    return kExitOk;
  }
  std::vector<const ConformCase*> runnable;
  int left = 0;
  for (const ConformCase* c : selected) {
    if (own || !c->needsOwnStation()) {
      runnable.push_back(c);
    } else {
      ++left;
    }
  }
  if (runnable.empty()) {
    std::fprintf(err, "handset: conform: every selected case needs --station-command\n");
    return kExitUsage;
  }
  if (!own) {
    std::fprintf(err,
                 "handset: conform: the station at %s:%d must be fresh, with no other client; "
                 "the suite holds up to %d connections and its departure at the end ends the "
                 "station's run, as any client's does%s\n",
                 options.host.c_str(), options.port, STATION_CAPACITY,
                 left > 0
                     ? (" (" + std::to_string(left) + (left == 1 ? " case needs" : " cases need") +
                        " --station-command, left out)")
                           .c_str()
                     : "");
  }
  if (!options.junitPath.empty()) {
    std::string error;
    if (!checkReportPath(options.junitPath, error)) {
      std::fprintf(err, "handset: conform: %s\n", escape(error).c_str());
      return kExitUsage;
    }
  }
  const NetLibrary net;
  if (!net.started()) {
    std::fprintf(err, "handset: the socket library did not start\n");
    return kExitStation;
  }
  const Clock::time_point origin = Clock::now();
  Results results(runnable);
  std::atomic<bool> running{true};
  std::thread progress;
  if (showProgress(options, err)) {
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
  std::string stop;  // why no further station may be started
  const auto session = [&](auto run) {
    if (interruptRequested()) return;
    Station station(options, conform.stationCommand, origin, stop);
    run(station);
  };
  session([&](Station& station) { runMainSession(station, results, origin); });
  session([&](Station& station) { runThreeClients(station, results, origin); });
  session([&](Station& station) { runHalfClose(station, results, origin); });
  session([&](Station& station) { runPortTaken(station, results, options); });
  const int signal = interruptSignal();
  // A case none of the sessions saw, whatever the reason, is not OK.
  blockUnobserved(results.all(), signal != 0     ? std::string("the run was interrupted")
                                 : !stop.empty() ? stop
                                                 : "its session ended before it was observed");
  running = false;
  if (progress.joinable()) progress.join();
  const double seconds = secondsBetween(origin, Clock::now());
  std::vector<CaseResult>& all = results.all();
  if (options.json) {
    writeOutput(out, formatConformJson(all, seconds));
  } else {
    writeOutput(out, formatConformTable(all, seconds, conform.verbose));
  }
  const Tally counts = tally(all);
  bool failed = counts.failed > 0 || counts.blocked > 0;
  if (!stop.empty()) std::fprintf(err, "handset: conform: %s\n", escape(stop).c_str());
  const int ended = signal == SIGTERM ? kExitTerminated
                    : signal != 0     ? kExitInterrupted
                    : failed          ? kExitStation
                                      : kExitOk;
  if (writeConformHtml(invocation, all, seconds, ended, err) != ended) failed = true;
  if (!options.junitPath.empty()) {
    std::string error;
    if (!writeConformJunit(options.junitPath, all, seconds, error)) {
      std::fprintf(err, "handset: conform: %s\n", error.c_str());
      return kExitStation;
    }
  }
  if (signal != 0) {
    std::fprintf(err, "handset: conform: interrupted by %s; the stations it started are stopped\n",
                 signal == SIGTERM ? "SIGTERM" : "Ctrl-C");
    return signal == SIGTERM ? kExitTerminated : kExitInterrupted;
  }
  return failed ? kExitStation : kExitOk;
}

}  // namespace basestation

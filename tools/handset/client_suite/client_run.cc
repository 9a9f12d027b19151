#include "tools/handset/client_suite/client_run.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "tools/handset/client_suite/case_record.h"
#include "tools/handset/client_suite/client_integers.h"
#include "tools/handset/client_suite/handset_serving.h"
#include "tools/handset/system/child_process.h"
#include "tools/handset/system/clock.h"
#include "tools/handset/system/command_marks.h"
#include "tools/handset/wire/numbers.h"
#include "tools/handset/wire/wire_text.h"

namespace basestation {

namespace {

// What of the handset's output a failed case shows: its last bytes.
constexpr std::size_t kOutputShown = 400;

// The handset's last words, for a case it failed or could not run.
std::string outputTail(const ChildProcess& child) {
  std::string text = child.standardError();
  if (text.empty()) text = child.standardOutput();
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  if (text.size() > kOutputShown) text = "..." + text.substr(text.size() - kOutputShown);
  return text.empty() ? "" : " (its output: " + escape(text) + ")";
}

// How the handset's process ended, in words.
std::string endedHow(const ChildProcess& child) {
  if (child.signal() != 0) return "was killed by signal " + std::to_string(child.signal());
  return "exited with status " + std::to_string(child.exitStatus());
}

// A signal that ended the handset: its own, or one the shell reports as
// 128 + N when it did not hand its process over to the command.
int deathSignal(const ChildProcess& child) {
  if (child.signal() != 0) return child.signal();
  const int status = child.exitStatus();
  return status > 128 && status < 128 + 65 ? status - 128 : 0;
}

void judgeNotes(const std::vector<SeenNote>& notes, CaseResult& result) {
  if (notes.empty()) return;
  const SeenNote& first = *std::min_element(
      notes.begin(), notes.end(),
      [](const SeenNote& a, const SeenNote& b) { return a.broken.rank < b.broken.rank; });
  result.brokenRule = first.broken.rule;
  result.note(Verdict::kFailed, result.brokenRule + ": connection " +
                                    std::to_string(first.connection) + ", request " +
                                    std::to_string(first.receive) + ": " + first.text);
}

}  // namespace

std::string clientCommandFor(const std::string& command, int port) {
  return withMark(withMark(command, kHostMark, kDefaultHost), kPortMark, std::to_string(port));
}

namespace {

// Judges how the handset ended: a signal, leaving before a late reply,
// overstaying; told, when nothing failed, how it ended after what it met.
void judgeEnding(const ClientCase& c, const ChildProcess& child, const CaseRecord& record,
                 const HandsetRun& run, Clock::time_point start, CaseResult& result) {
  const double ranFor = std::chrono::duration<double>(run.endedAt - start).count();
  if (!run.overstayed && deathSignal(child) != 0) {
    result.brokenRule = kRuleNoSignal;
    result.note(Verdict::kFailed,
                std::string(kRuleNoSignal) + ": the client " + endedHow(child) +
                    (child.signal() == 0 ? " (a signal, as the shell tells it)" : "") +
                    outputTail(child));
  }
  if (c.lateReply && !record.firstReply()) {
    if (result.brokenRule.empty()) result.brokenRule = kRuleReplyTimeout;
    result.note(Verdict::kFailed, std::string(kRuleReplyTimeout) + ": the client left " +
                                      formatFixed(ranFor, 1) +
                                      " s into the case, before the reply a busy station sends");
  }
  if (run.overstayed) {
    if (result.brokenRule.empty()) result.brokenRule = kRuleEndsByItself;
    result.note(Verdict::kFailed, std::string(kRuleEndsByItself) + ": the client " +
                                      run.overstayWhy + outputTail(child));
  }
  if (result.verdict == Verdict::kOk && c.outcome != nullptr) {
    const double waited =
        run.lastAct ? std::chrono::duration<double>(run.endedAt - *run.lastAct).count() : 0;
    result.note(Verdict::kInformational, "the client " + endedHow(child) + " " + c.outcome + ", " +
                                             formatFixed(std::max(0.0, waited), 1) +
                                             " s after the station's last act");
  }
}

}  // namespace

CaseResult runClientCase(const ClientCase& c, const std::string& command, CaseListener listener,
                         Clock::time_point origin) {
  CaseResult result;
  result.suiteCase = &c.suiteCase;
  result.reproduce = serveReproduce(c);
  if (listener.socket == kInvalidSocket) {
    result.block("", listener.error);
    return result;
  }
  const Clock::time_point start = Clock::now();
  const std::vector<ServeStep> steps = stepsOf(c);
  CaseRecord record(origin);
  std::string error;
  const std::string port = std::to_string(listener.port);
  std::unique_ptr<ChildProcess> child =
      ChildProcess::start(withCaseIntegers(clientCommandFor(command, listener.port), c), error,
                          {{"HANDSET_HOST", kDefaultHost},
                           {"HANDSET_PORT", port},
                           {kParam1Variable, std::to_string(c.param1)},
                           {kParam2Variable, std::to_string(c.param2)}});
  if (child == nullptr) {
    closeSocket(listener.socket);
    result.block("", "the client command could not be started: " + error);
    return result;
  }
  HandsetRun run;
  serveHandset(c, steps, listener, *child, record, start, run);
  child->stop(kStopGrace);
  child->wait(kStopGrace);
  record.over = true;
  closeSocket(listener.socket);
  for (Connection& made : run.connections) made.thread.join();
  result.wireLog = record.wireLog();
  result.seconds = std::chrono::duration<double>(run.endedAt - start).count();
  result.observed = true;

  if (run.interrupted) {
    result.block("", "the run was interrupted");
    return result;
  }
  if (run.accepted == 0) {
    result.block("", run.overstayed
                         ? "the client " + run.overstayWhy
                         : "the client never connected to " + std::string(kDefaultHost) + ":" +
                               port + ": it " + endedHow(*child) + outputTail(*child));
    return result;
  }
  judgeCallIntegers(c, judgedIntegers(command), record);
  judgeNotes(record.notes(), result);
  judgeEnding(c, *child, record, run, start, result);
  if (run.turnedAway > 0) result.note(Verdict::kInformational, turnedAwayWords(run));
  if (result.verdict == Verdict::kOk) result.reproduce.clear();
  return result;
}

}  // namespace basestation

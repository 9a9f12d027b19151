#include "tools/handset/client_suite/client_run.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "protocol/station_constants.h"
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
// How long a queued connection's bytes are waited for: they came before
// the handset ended.
constexpr int kQueuedReadMillis = 200;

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

double secondsBetween(Clock::time_point from, Clock::time_point to) {
  return std::max(0.0, std::chrono::duration<double>(to - from).count());
}

// Judges how the handset ended: a signal, overstaying its bound.
void judgeEnding(const ChildProcess& child, const HandsetRun& run, CaseResult& result) {
  if (!run.overstayed && deathSignal(child) != 0) {
    if (result.brokenRule.empty()) result.brokenRule = kRuleNoSignal;
    result.note(Verdict::kFailed,
                std::string(kRuleNoSignal) + ": the client " + endedHow(child) +
                    (child.signal() == 0 ? " (a signal, as the shell tells it)" : "") +
                    outputTail(child));
  }
  if (run.overstayed) {
    if (result.brokenRule.empty()) result.brokenRule = kRuleEndsByItself;
    result.note(Verdict::kFailed, std::string(kRuleEndsByItself) + ": the client " +
                                      run.overstayWhy + outputTail(child));
  }
}

void fail(CaseResult& result, const char* rule, const std::string& why) {
  result.brokenRule = rule;
  result.note(Verdict::kFailed, std::string(rule) + ": " + why);
}

// Processes the handset's command left running once its own process ended
// (a child in a session of its own, say): the handset has not ended by
// itself, whatever else the case saw, and the row says so.
void judgeLeftBehind(const ChildProcess& child, CaseResult& result) {
  const int left = child.leftBehind();
  if (left == 0) return;
  const std::string words = "the client's command " + endedHow(child) + " but left " +
                            std::to_string(left) + (left == 1 ? " process" : " processes") +
                            " running; ended by the suite";
  if (result.verdict >= Verdict::kBlocked) {
    result.message += "; " + words;
  } else {
    fail(result, kRuleEndsByItself, words);
  }
}

// The case's act never came to pass on any connection: why, as the rule the
// handset broke when its own choice prevented it.
void judgeUnobserved(const ClientCase& c, const ChildProcess& child,
                     const std::vector<SessionSeen>& sessions, CaseResult& result) {
  for (const SessionSeen& seen : sessions) {
    const std::string where = "connection " + std::to_string(seen.connection) + ": ";
    if (seen.left && seen.left->during == During::kPieces) {
      fail(result, kRuleWholeReply,
           where + seen.left->text + "; a reply is whole at its last field");
      return;
    }
    if (seen.left && seen.left->during == During::kWait) {
      fail(result, kRuleReplyTimeout, where + seen.left->text);
      return;
    }
    if (seen.left) {
      fail(result, kRuleCompletesSession, where + seen.left->text + ": " + c.act + " never came");
      return;
    }
    if (seen.leftBeforeRequest) {
      fail(result, kRuleCompletesSession,
           where +
               (seen.requests == 0
                    ? std::string("the client closed the connection without sending a request")
                    : "the client closed the connection after the whole reply to request " +
                          std::to_string(seen.line - 1) + ", without sending request " +
                          std::to_string(seen.line)) +
               ": " + c.act + " never came");
      return;
    }
  }
  fail(result, kRuleCompletesSession,
       "the client " + endedHow(child) + " before " + c.act + " came" + outputTail(child));
}

// A connection the handset left in the listener's queue: accepted now, what
// it sent before it closed (empty: nothing); nullopt when none waits.
std::optional<std::string> queuedRequest(SocketHandle listener) {
  if (waitReadable(listener, 0) != 1) return std::nullopt;
  SocketAddress* peer = nullptr;  // accept writes no address where none is given
  const SocketHandle socket = acceptConnection(listener, peer);
  if (socket == kInvalidSocket) return std::nullopt;
  std::string sent;
  char buffer[kRequestBufferSize];
  // The handset has ended: its bytes and its close are there already.
  while (sent.size() < kRequestBufferSize && waitReadable(socket, kQueuedReadMillis) == 1) {
    const int got = receiveInto(socket, buffer, static_cast<int>(sizeof buffer));
    if (got <= 0) break;
    sent.append(buffer, static_cast<std::size_t>(got));
  }
  closeSocket(socket);
  return sent;
}

// What the handset met and how it ended, counted from its last request.
void tellOutcome(const ClientCase& c, const ChildProcess& child, const CaseRecord& record,
                 const HandsetRun& run, CaseResult& result) {
  const auto lastRequest = record.lastRequest();
  const double waited = lastRequest ? secondsBetween(*lastRequest, run.endedAt) : 0;
  result.note(Verdict::kInformational, "the client " + endedHow(child) + " " + c.outcome +
                                           (run.accepted > 1 ? " and connecting again" : "") +
                                           ", " + formatFixed(waited, 1) +
                                           " s after its last request");
}

}  // namespace

CaseResult runClientCase(const ClientCase& c, const std::string& command, CaseListener listener,
                         Clock::time_point origin, double endSeconds) {
  CaseResult result;
  result.suiteCase = &c.suiteCase;
  const JudgedIntegers judged = judgedIntegers(command);
  result.reproduce = serveReproduce(c, endSeconds, judged.param1 && judged.param2);
  if (listener.socket == kInvalidSocket) {
    result.block("", listener.error);
    return result;
  }
  ClientCase played = c;
  played.endSeconds = endSeconds;
  const Clock::time_point start = Clock::now();
  const std::vector<ServeStep> steps = stepsOf(played);
  // The act the case observes: the first section's last request line.
  const ServeStep* act = nullptr;
  for (const ServeStep& step : steps) {
    if (step.connection == 1) act = &step;
  }
  CaseRecord record(origin, &steps, act);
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
  serveHandset(played, steps, listener, *child, record, start, run);
  // A connect still in the listener's queue: the handset ended while it
  // waited for its accept. What it sent is judged all the same.
  std::optional<std::string> queued;
  if (run.accepted == 0 && !run.overstayed && !run.interrupted) {
    queued = queuedRequest(listener.socket);
  }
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
    judgeLeftBehind(*child, result);
    return result;
  }
  if (queued) {
    record.log(1, WireAct::kConnected, "", "connected (accepted once the client had ended)");
    if (!queued->empty()) record.log(1, WireAct::kRequest, *queued);
    record.log(1, WireAct::kClosedByClient);
    result.wireLog = record.wireLog();
    // Its request unanswered, it left before the late accept: too soon.
    // Without one, it left without a request.
    const std::string waited = " while its connect waited for the station's accept (" +
                               formatFixed(c.acceptDelaySeconds, 0) + " s late)";
    if (queued->empty()) {
      fail(result, kRuleCompletesSession,
           "the client closed its connection without sending a request" + waited + ": " + c.act +
               " never came");
    } else {
      fail(result, kRuleReplyTimeout,
           "the client " + endedHow(*child) + " " + formatFixed(result.seconds, 1) +
               " s into the case, its request " + escape(*queued) + " unanswered" + waited +
               outputTail(*child));
    }
    judgeLeftBehind(*child, result);
    return result;
  }
  if (run.accepted == 0) {
    result.block("", run.overstayed
                         ? "the client " + run.overstayWhy
                         : "the client never connected to " + std::string(kDefaultHost) + ":" +
                               port + ": it " + endedHow(*child) + outputTail(*child));
    judgeLeftBehind(*child, result);
    return result;
  }
  judgeCallIntegers(c, judged, record);
  judgeNotes(record.notes(), result);
  judgeEnding(*child, run, result);
  // A rule broken already ended the session (the station closes on it), or
  // the handset hung: that is the case's one failure.
  if (result.verdict != Verdict::kFailed && !record.actSeen()) {
    judgeUnobserved(c, *child, record.sessions(), result);
  }
  if (result.verdict == Verdict::kOk && c.outcome != nullptr) {
    tellOutcome(c, *child, record, run, result);
  }
  if (run.turnedAway > 0) result.note(Verdict::kInformational, turnedAwayWords(run));
  judgeLeftBehind(*child, result);
  if (result.verdict == Verdict::kOk) result.reproduce.clear();
  return result;
}

}  // namespace basestation

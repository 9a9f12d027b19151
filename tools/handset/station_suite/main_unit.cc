#include "tools/handset/station_suite/main_unit.h"

#include <algorithm>

#include "protocol/message.h"
#include "tools/handset/output/lines.h"
#include "tools/handset/wire/wire_text.h"

namespace basestation {

namespace {

const char kAfterReply[] = "bytes arrived after its reply, with no request: ";
const char kBeforeRequest[] = "bytes arrived before any request: ";

// How a step ended: the next may follow, the client left its request (see
// receiveReply), or the line can no longer be used.
enum class StepEnd { kNext, kLeft, kEnded };

// Waits for the reply to a request. The reply to a filler, which only keeps
// the client's turns taken, is not waited for once the first rounds are
// complete (`left`): it would come a whole round later.
Got receiveReply(MainStage& stage, ClientConnection& line, bool filler, std::string& message,
                 std::string& error, bool& left) {
  const Clock::time_point deadline = Clock::now() + stage.replyTimeout;
  for (;;) {
    const Got got = line.receive(filler ? std::min(deadline, Clock::now() + kPollSlice) : deadline,
                                 message, error);
    if (got != Got::kTimedOut || !filler || Clock::now() >= deadline) return got;
    if (stage.roundsComplete()) {
      line.note("leaves its request: the first rounds are complete");
      left = true;
      return got;
    }
  }
}

// No reply came to `step`.
void failReply(MainStage& stage, ClientConnection& line, const CaseStep& step, CaseResult& found,
               Got got, const std::string& message, const std::string& error) {
  // Closed with nothing sent at all: a station at the end of its run.
  if ((got == Got::kClosed || got == Got::kFailed) && message.empty() && line.capped().empty()) {
    stage.closedUnanswered = true;
  }
  found.note(Verdict::kFailed, step.type == CaseStep::Type::kReceive
                                   ? error
                                   : error + " (request " + escape(step.send) + ")");
  found.differ(step.expect, message);
}

// The reply `message` to `step`, and nothing after it.
void judgeReply(ClientConnection& line, const CaseStep& step, CaseResult& found,
                const std::string& message) {
  if (step.type == CaseStep::Type::kAnyOneMessage) {
    found.note(Verdict::kInformational, "answered " + escape(step.send) + " with " +
                                            escape(message) + " (" +
                                            readableMessage(decodeMessage(message)) + ")");
  } else if (message != step.expect) {
    found.note(Verdict::kFailed, "the reply to " + escape(step.send) + " differs");
    if (found.expected.empty()) found.differ(step.expect, message);
  }
  if (!line.pendingEmpty()) {
    found.note(Verdict::kFailed, "bytes followed the reply to " + escape(step.send) + ": " +
                                     shownBytes(line.takeUnasked()));
  }
}

// One step of a unit: its request, unless it only waits, and its reply.
StepEnd playStep(MainStage& stage, ClientConnection& line, const CaseStep& step, CaseResult& found,
                 bool first, bool filler) {
  std::string error;
  if (step.type != CaseStep::Type::kReceive) {
    if (!first) {
      const std::string unasked = line.takeUnasked();
      if (!unasked.empty()) found.note(Verdict::kFailed, kAfterReply + shownBytes(unasked));
    }
    if (!line.send(step.send, error)) {
      found.note(Verdict::kFailed, error);
      return StepEnd::kEnded;
    }
  }
  std::string message;
  bool left = false;
  const Got got = receiveReply(stage, line, filler, message, error, left);
  if (left) return StepEnd::kLeft;
  if (got == Got::kInterrupted) {
    found.block("", "the run was interrupted");
    return StepEnd::kEnded;
  }
  if (got != Got::kMessage) {
    failReply(stage, line, step, found, got, message, error);
    return StepEnd::kEnded;
  }
  stage.served.add(Clock::now(), line.number());
  judgeReply(line, step, found, message);
  return StepEnd::kNext;
}

}  // namespace

UnitRun playUnit(MainStage& stage, ClientConnection& line, const WireUnit& unit,
                 CaseResult* previous, CaseResult* silent, bool filler) {
  UnitRun run;
  run.found.suiteCase = unit.result->suiteCase;
  line.logTo(&run.found.wireLog);  // the line's connect, the first time
  if (unit.steps.front()->type != CaseStep::Type::kReceive) {
    takeStray(stage, line,
              previous != nullptr ? *previous
              : silent != nullptr ? *silent
                                  : run.found,
              previous != nullptr ? kAfterReply : kBeforeRequest);
  }
  line.logTo(&run.found.wireLog);
  run.start = Clock::now();
  bool first = true;
  for (const CaseStep* step : unit.steps) {
    const StepEnd end = playStep(stage, line, *step, run.found, first, filler);
    first = false;
    if (end == StepEnd::kLeft) break;
    if (end == StepEnd::kEnded) {
      run.ok = false;
      break;
    }
  }
  if (!line.capped().empty()) {
    // The cap ends the line: said first, before what the bytes looked like.
    run.found.message = line.capped() + (run.found.message.empty() ? "" : "; " + run.found.message);
    run.found.verdict = Verdict::kFailed;
    run.ok = false;
  }
  line.logTo(nullptr);
  return run;
}

void takeStray(MainStage& stage, ClientConnection& line, CaseResult& owner,
               const std::string& why) {
  WireLog logged;
  line.logTo(&logged);
  const std::string unasked = line.takeUnasked();
  line.logTo(nullptr);
  if (unasked.empty()) return;
  const std::lock_guard<std::mutex> lock(stage.resultsMutex);
  owner.note(Verdict::kFailed, why + shownBytes(unasked));
  owner.wireLog = mergeLogs({owner.wireLog, logged});
}

}  // namespace basestation

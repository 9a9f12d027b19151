// end: how a station's run ends (its lines and status 1) when its clients
// leave, and how start-up ends on a taken port; and the zero-byte receive of
// a half-closed client, which does not end it.
#include "tools/handset/station_suite/cases/groups.h"
#include "tools/handset/suite/wire_literals.h"
#include "tools/handset/wire/numbers.h"
#include "tools/handset/wire/wire_text.h"

namespace basestation {

namespace {

// The end of the run against the station's: the lines and status 1.
void judgeEnd(const StationEnd& end, const std::vector<std::string>& expectedOut,
              const std::vector<std::string>& expectedErr, CaseResult& result) {
  if (!end.ended) {
    result.note(Verdict::kFailed, "the station was still running " +
                                      formatShortest(end.deadlineSeconds) +
                                      " s after its run should have ended");
    return;
  }
  if (end.status != 1 || end.out != expectedOut || end.err != expectedErr) {
    result.note(Verdict::kFailed, "the end of the run differs");
    result.expected = describeRun("status 1", expectedOut, expectedErr);
    result.received = end.description;
    result.described = true;
  }
}

void judgeLostConnection(const Evidence& seen, CaseResult& result) {
  judgeEnd(seen.end, kEndOfRunOutput, {kEndOfRunError}, result);
}

void judgePortTaken(const Evidence& seen, CaseResult& result) {
  judgeEnd(seen.end, {}, {kPortTakenError}, result);
}

// The replies to the zero-byte receive, one a turn.
void judgeHalfClose(const Evidence& seen, CaseResult& result) {
  for (std::size_t turn = 0; turn < seen.turns.size(); ++turn) {
    if (seen.turns[turn] != kEmptyWire) {
      result.note(Verdict::kFailed, "turn " + std::to_string(turn + 1) + " after the half-close");
      result.differ(kEmptyWire, seen.turns[turn]);
    }
  }
  if (!seen.turnsError.empty()) result.note(Verdict::kFailed, seen.turnsError);
}

}  // namespace

std::vector<ConformCase> endGroup() {
  return {
      judgedCase("end.half-close", "framing-zero-byte-receive",
                 "After a half-close, the zero-byte receive gets S0I10I10 every turn",
                 Observation::kHalfClose, judgeHalfClose),
      judgedCase("end.reset-pending", "end-broken-connection",
                 "Clients reset with requests pending: the run ends with its lines",
                 Observation::kEndAfterPending, judgeLostConnection),
      judgedCase("end.reset-idle", "end-broken-connection",
                 "Clients reset with nothing pending: the run ends with its lines",
                 Observation::kEndAfterIdle, judgeLostConnection),
      judgedCase("end.orderly-close", "end-broken-connection",
                 "A half-closed client closes: the run ends with its lines",
                 Observation::kEndAfterOrderly, judgeLostConnection),
      judgedCase("end.port-taken", "start-port-taken",
                 "A taken port ends start-up with one line and status 1", Observation::kPortTaken,
                 judgePortTaken),
  };
}

}  // namespace basestation

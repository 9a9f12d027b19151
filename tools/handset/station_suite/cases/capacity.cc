// capacity: what a station does with a client beyond the ten it holds, which
// its rules leave open: told, never judged wrong.
#include "tools/handset/station_suite/cases/groups.h"
#include "tools/handset/wire/numbers.h"
#include "tools/handset/wire/wire_text.h"

namespace basestation {

namespace {

// The checks follow the course of the test: the ten clients, the eleventh's connect, its send,
// then what came of it. Each returns at the first step that did not happen. Only ten clients left
// unserved count as a failure.
void judgeEleventh(const Evidence& seen, CaseResult& result) {
  const EleventhClient& client = seen.eleventh;
  // Must come before the plain tenServed test, which would fail the station for clients that had
  // gone.
  if (!client.tenServed && client.tenGone) {
    result.block("", "the ten clients were gone before they were all served");
    return;
  }
  if (!client.tenServed) {
    result.note(Verdict::kFailed, "the ten clients were not all served");
    return;
  }
  if (!client.connected) {
    result.note(Verdict::kInformational, "the connect failed: " + client.error);
    return;
  }
  if (!client.sent) {
    result.note(Verdict::kInformational, "could not send: " + client.error);
    return;
  }
  // Set only once the request was sent; the returns above leave result.seconds as it was.
  result.seconds = client.seconds;
  const std::string after = formatFixed(client.seconds, 1) + " s";
  // Every outcome is only told, with its time to one decimal (4 seconds reads "4.0 s"), except an
  // interruption, which blocks the case because the wait was cut short.
  switch (client.got) {
    case Got::kMessage:
      result.note(Verdict::kInformational,
                  "answered " + escape(client.message) + " after " + after);
      break;
    case Got::kClosed:
      result.note(Verdict::kInformational, "closed in order after " + after + ", unanswered");
      break;
    case Got::kFailed:
      result.note(Verdict::kInformational, "turned away after " + after + ": " + client.error);
      break;
    case Got::kTimedOut:
      result.note(Verdict::kInformational, "held without a reply for " + after);
      break;
    case Got::kInterrupted:
      result.block("", "the run was interrupted");
      break;
  }
}

}  // namespace

std::vector<ConformCase> capacityGroup() {
  return {
      judgedCase("capacity.eleventh-client", "capacity-eleventh",
                 "What the station does with an eleventh client", Observation::kEleventhClient,
                 judgeEleventh),
  };
}

}  // namespace basestation

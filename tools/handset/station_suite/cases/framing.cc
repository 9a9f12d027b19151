// framing: where a request ends, where a reply ends, and that nothing comes
// unasked.
#include "tools/handset/station_suite/cases/groups.h"
#include "tools/handset/suite/wire_literals.h"
#include "tools/handset/wire/numbers.h"
#include "tools/handset/wire/wire_text.h"

namespace basestation {

namespace {

// The order of the tests sets what is reported: an interrupted run blocks the case even if bytes
// had arrived, and bytes that arrived are reported ahead of an error.
void judgeSilence(const Evidence& seen, CaseResult& result) {
  if (seen.silence.interrupted) {
    result.block("", "the run was interrupted");
  } else if (!seen.silence.received.empty()) {
    result.note(Verdict::kFailed,
                "received without a request: " + shownBytes(seen.silence.received));
  } else if (!seen.silence.error.empty()) {
    result.note(Verdict::kFailed, seen.silence.error);
  }
  // Recorded on every path, so an interrupted or failed silence also shows how long it lasted.
  result.seconds = seen.silence.seconds;
  // Only a verdict still at kOk gets this message; otherwise it would replace what the branches
  // above reported.
  if (result.verdict == Verdict::kOk) {
    result.message = "nothing arrived in " + formatFixed(result.seconds, 0) + " s of silence";
  }
}

}  // namespace

// The padding is 100 - 22 = 78 bytes of 'x'. The subtraction is unsigned, so kCallWire must stay
// within 100 bytes.
std::vector<ConformCase> framingGroup() {
  // A request whose message ends after 22 bytes, padded to a whole buffer.
  const std::string full = kCallWire + std::string(100 - kCallWire.size(), 'x');
  // The later step of a case shows what the earlier one left behind. In two-in-one-receive the
  // second step calls 5550002 and expects BUSY: had the station kept the CALL sent behind CNX RQ,
  // its ACCEPTED would come instead. In request-101-bytes the second step sends nothing, as the
  // leftover "S" is itself the next request. In no-terminator, a stray byte after the first reply
  // would turn up ahead of the second.
  return {
      oneClientCase("framing.two-in-one-receive", "framing-one-receive-one-request",
                    "Two requests in one receive: one reply, for the first; the second is dropped",
                    {exchange(kCnxRqWire + kCallWire, kCnxOkWire),
                     exchange("S4CALLS75550002I14I10", "S4KUESX94649215V05L66")}),
      oneClientCase("framing.one-in-two-receives", "framing-one-receive-one-request",
                    "One request in two receives: each piece answered as a request of its own",
                    {exchange("S6CNX RQ", kCnxOkWire), exchange("I11", kEmptyWire)}),
      oneClientCase("framing.request-100-bytes", "framing-100-bytes",
                    "A 100-byte request is read whole and answered once",
                    {exchange(full, kAcceptedWire), exchange(kCnxRqWire, kCnxOkWire)}),
      oneClientCase("framing.request-101-bytes", "framing-100-bytes",
                    "A 101-byte request: 100 bytes answered, then the last byte on the next turn",
                    {exchange(full + "S", kAcceptedWire), receiveOnly(kEmptyWire)}),
      oneClientCase("framing.no-terminator", "reply-wire-text-only",
                    "A reply ends with its last field: no terminator follows",
                    {exchange(kCnxRqWire, kCnxOkWire),
                     exchange("S4CALLS75550002I10I10", "S4ANAQI46432059B35A94")}),
      judgedCase("framing.no-reply-without-request", "reply-only-when-asked",
                 "A client that sends nothing gets nothing, turn after turn", Observation::kSilence,
                 judgeSilence),
  };
}

}  // namespace basestation

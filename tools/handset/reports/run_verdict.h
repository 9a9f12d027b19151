// What every report of a run of requests says of a request, and what the
// exit status follows: its verdict, and why it got no reply.
#pragma once

#include <string>

#include "tools/handset/output/run_outcome.h"

namespace basestation {

// It passed, its reply was other than expected, bytes came with it that no
// request asked for, or no reply came. A mismatch or a missing reply is told
// before unasked bytes.
enum class RequestVerdict { kPassed, kMismatch, kUnasked, kNoReply };
RequestVerdict verdictOf(const Outcome& outcome);

// Why a request that ended the run with `status` got no reply: `failure`, or
// the interruption.
std::string whyUnanswered(RunStatus status, const std::string& failure);

}  // namespace basestation

// What `handset relay` is told on its command line beyond where it listens:
// what it records, and the faults it plays on a client's session.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "protocol/station_constants.h"
#include "tools/handset/cli/expected_reply.h"

namespace basestation {

// The gap between the two pieces of a split reply (--split-replies): long
// enough that the client reads them in two receives.
constexpr int kSplitGapMillis = 5;

// What the relay does in place of the station's reply to a request a
// --replace-reply matches: sends the user's reply, or, in the words of
// serve's directives, closes or resets the client's connection.
enum class ReplacedBy { kReply, kClose, kReset };

// One --replace-reply 'REQUEST => REPLY'.
struct ReplyRule {
  std::string words;                     // as given, for what the relay tells
  std::optional<ExpectedReply> request;  // the fields a request must have; nullopt: any
  ReplacedBy by = ReplacedBy::kReply;
  std::string reply;      // the bytes sent (kReply)
  bool rawReply = false;  // written `raw TEXT`
};

// The faults, each for one of a client's error paths; 0 leaves it off.
struct RelayFaults {
  int delayMillis = 0;        // --delay-replies MS: a client's reply timeout
  bool splitReplies = false;  // --split-replies: a reply read in pieces
  int resetAfter = 0;         // --reset-after N: the station vanishing mid-session
  int dropRequest = 0;        // --drop-request N: a connection closed with no reply
  // --replace-reply, in the order given: the first that matches a request
  // answers it for the station (UNREACH, END, a cut reply).
  std::vector<ReplyRule> replaceReplies;
};

// Where it listens, and --once, are ListenOptions, shared with serve.
struct RelayOptions {
  std::string recordPath;      // --record FILE: empty for none
  int waitStationSeconds = 0;  // --wait-station SECONDS: how long a client is held
  RelayFaults faults;
};

}  // namespace basestation

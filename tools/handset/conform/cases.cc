/*
 * Builds one fixed table of conformance cases, on the first call of conformCases(), and hands out
 * a reference to it. A row pairs an id and a title with a kind; wire rows also hold the exact
 * bytes to send and to expect, while rows of other kinds carry no steps and leave the judging to
 * the kind or to a schedule rule. A string field is S, a count and its bytes; an integer field is
 * I, a count and its digits, least significant first. The part of an id before its first dot ties
 * a row to its group and to the title that group has in reports.
 */
#include "tools/handset/conform/cases.h"

namespace basestation {

namespace {

using Type = CaseStep::Type;

// Wire bytes from a literal, NUL bytes included.
template <std::size_t N>
std::string bytes(const char (&text)[N]) {
  // N counts the terminating NUL of the literal, so N - 1 drops that one and keeps those inside.
  // Passing the literal straight to std::string would stop at the first NUL: the request with S8,
  // seven digits and a NUL would lose its last argument byte and both integers.
  return std::string(text, N - 1);
}

// A step that passes on one exact reply, compared with expect. The strings are taken by value and
// moved on, so literals, shared constants and concatenations can all be given.
CaseStep exchange(std::string send, std::string expect) {
  return CaseStep{Type::kExchange, std::move(send), std::move(expect)};
}

// For input whose reply depends on bytes beyond those sent, so no exact text can be listed. expect
// stays empty here because the step type accepts one whole message whatever it holds; it does not
// mean that an empty reply is wanted.
CaseStep anyReply(std::string send) {
  return CaseStep{Type::kAnyOneMessage, std::move(send), ""};
}

// The name CNX OK, then the integers 0 and 6796: I10 is one digit, 0, and I46976 is four digits
// read from the right. Like kEmpty, this string is built during static initialisation, so the
// table that copies it must not be asked for from a static initialiser in another source file,
// which may run earlier.
const std::string kCnxOk = "S6CNX OKI10I46976";
// An empty name followed by two zeros: eight bytes, not a reply of no bytes.
const std::string kEmpty = "S0I10I10";

// Names of the message table the station answers with the empty reply, as
// requests with the fields each name carries.
std::vector<CaseStep> tableNames() {
  // Each name becomes a step of its own with the same expected reply, so a new name needs one more
  // string in the list and nothing else.
  std::vector<CaseStep> steps;
  // These strings hold no NUL, so the plain conversion to std::string takes them whole. The first
  // is byte for byte the confirmation the station itself sends; received as a request, it is just
  // another name and gets the empty reply.
  for (const char* request :
       {"S6CNX OKI10I46976", "S8NET BUSYI11I12", "S9DECONN OKI10I10", "S8ACCEPTEDS75550001I13I221",
        "S4ANAQI46432059B35A94", "S7UNREACHS75550001I10I10", "S3ENDS75550001I10I10", "S3NYII10I10",
        "S8SHUTDOWNI10I10"}) {
    steps.push_back(exchange(request, kEmpty));
  }
  return steps;
}

// Counts and digits are single bytes holding the value plus 48, so they run past '9': ';' counts
// 11 characters, 'E' 21, 'N' 30 and 'X' 40, while '/' is -1. The digits of a negative integer lie
// below '0': in I2./ they are -2 and -1, least significant first, which makes -12. After changing
// the text of a field, recount it, since a wrong count moves the start of every field behind it.
std::vector<ConformCase> makeCases() {
  // A request whose message ends after 22 bytes, padded to a whole buffer.
  const std::string call = "S4CALLS75550001I13I221";
  // The same number and integers as in call, 3 and 12, under the other name. Several rows share it
  // because different requests must lead to the same reply: a NUL after the number, other type
  // letters, or padding behind the message.
  const std::string accepted = "S8ACCEPTEDS75550001I13I221";
  // 22 bytes of message and 78 of padding. The subtraction is unsigned, so call must not grow past
  // 100 bytes. The 101-byte row adds an S to this string and then expects a further reply, without
  // sending anything, for that one byte left over.
  const std::string full = call + std::string(100 - call.size(), 'x');
  // Each prefix includes the dot at which caseGroup() cuts. A new prefix also needs a line in
  // groupTitle().
  const std::string wire = "wire.", framing = "framing.", malformed = "malformed.",
                    schedule = "schedule.", capacity = "capacity.", end = "end.";
  // A row that stops early gets ScheduleRule::kNone and oneClient false; to set oneClient, the
  // rule before it has to be written out. The framing rows with steps set it because their replies
  // depend on what the same connection received before. In the 0x80 row the literal is split so
  // that the hex escape does not swallow the digits after it. Its reply follows from skipping two
  // bytes: 5550001 is then read as an integer field, type 5, count 5, digits 50001, which is 10005
  // and goes back as I550001.
  return {
      {wire + "cnx-rq",
       "CNX RQ is confirmed: S6CNX RQI11 gets S6CNX OKI10I46976",
       CaseKind::kWire,
       {exchange("S6CNX RQI11", kCnxOk)}},
      {wire + "call-accepted",
       "CALL to 5550001 is ACCEPTED with its number and integers",
       CaseKind::kWire,
       {exchange(call, accepted)}},
      {wire + "call-busy",
       "CALL to 5550002 is BUSY with its number and integers",
       CaseKind::kWire,
       {exchange("S4CALLS75550002I13I221", "S4UNJGX92534140H04J848")}},
      {wire + "other-name",
       "DECONN RQ gets the empty reply S0I10I10",
       CaseKind::kWire,
       {exchange("S9DECONN RQI10I10", kEmpty)}},
      {wire + "cnx-rq-any-integer",
       "CNX RQ with 0, -5 and the 32-bit extremes: always CNX OK 0 6796",
       CaseKind::kWire,
       {exchange("S6CNX RQI10", kCnxOk), exchange("S6CNX RQI1+", kCnxOk),
        exchange("S6CNX RQI:7463847412", kCnxOk), exchange("S6CNX RQI:(,*-(,),/.", kCnxOk)}},
      {wire + "call-any-integers",
       "CALL to 5550001 with 0, negatives, ten digits and the 32-bit extremes: integers echoed, "
       "least significant digit first",
       CaseKind::kWire,
       {exchange("S4CALLS75550001I10I10", "S8IYIXZBKAJ48135344T70S33"),
        exchange("S4CALLS75550001I1/I2./", "S8ACCEPTEDS75550001I1/I2./"),
        exchange("S4CALLS75550001I:0987654321I:0'()*+,-./",
                 "S8ACCEPTEDS75550001I:0987654321I:0'()*+,-./"),
        exchange("S4CALLS75550001I:(,*-(,),/.I:7463847412",
                 "S8ACCEPTEDS75550001I:(,*-(,),/.I:7463847412")}},
      {wire + "call-prefix",
       "CALL to 555000, a prefix of the accepted number, is BUSY",
       CaseKind::kWire,
       {exchange("S4CALLS6555000I10I10", "S4WBTBZ5462256S52Z67")}},
      {wire + "call-longer",
       "CALL to 55500010, which starts with the accepted number, is BUSY",
       CaseKind::kWire,
       {exchange("S4CALLS855500010I10I10", "S4BRJZV472787368J04B25")}},
      {wire + "call-empty-number",
       "CALL to the empty number is BUSY",
       CaseKind::kWire,
       {exchange("S4CALLS0I17I10", "S4BUSYS0I17I10")}},
      {wire + "call-long-number",
       "CALL to numbers of 11 and 21 characters: BUSY, echoed whole",
       CaseKind::kWire,
       {exchange("S4CALLS;55500010000I10I10", "S4BUSYS;55500010000I10I10"),
        exchange("S4CALLSE555000123456789012345I13I221", "S4BUSYSE555000123456789012345I13I221")}},
      {wire + "nul-in-argument",
       "A NUL ends the argument: 5550001 then NUL is ACCEPTED as 5550001",
       CaseKind::kWire,
       {exchange(bytes("S4CALLS85550001\0I13I221"), accepted)}},
      {wire + "table-names", "Every other name of the message table gets S0I10I10", CaseKind::kWire,
       tableNames()},
      {wire + "unknown-names",
       "Unknown names, also one of 40 characters, get S0I10I10",
       CaseKind::kWire,
       {exchange("S5HELLOI11I12", kEmpty),
        exchange("SXCALLCALLCALLCALLCALLCALLCALLCALLCALLCALLI10I10", kEmpty),
        exchange("S5CALL S75550001I10I10", kEmpty)}},
      {wire + "empty-name",
       "The empty name gets S0I10I10",
       CaseKind::kWire,
       {exchange("S0I11I12", kEmpty)}},
      {wire + "names-case",
       "Names compare case-sensitively: cnx rq, call and Call get S0I10I10",
       CaseKind::kWire,
       {exchange("S6cnx rqI11", kEmpty), exchange("S4callS75550001I13I221", kEmpty),
        exchange("S4CallS75550001I10I10", kEmpty)}},

      {framing + "two-in-one-receive",
       "Two requests in one receive: one reply, for the first; the second is dropped",
       CaseKind::kWire,
       {exchange("S6CNX RQI11" + call, kCnxOk),
        exchange("S4CALLS75550002I14I10", "S4KUESX94649215V05L66")},
       ScheduleRule::kNone,
       true},
      {framing + "one-in-two-receives",
       "One request in two receives: each piece answered as a request of its own",
       CaseKind::kWire,
       {exchange("S6CNX RQ", kCnxOk), exchange("I11", kEmpty)},
       ScheduleRule::kNone,
       true},
      {framing + "request-100-bytes",
       "A 100-byte request is read whole and answered once",
       CaseKind::kWire,
       {exchange(full, accepted), exchange("S6CNX RQI11", kCnxOk)},
       ScheduleRule::kNone,
       true},
      {framing + "request-101-bytes",
       "A 101-byte request: 100 bytes answered, then the last byte on the next turn",
       CaseKind::kWire,
       {exchange(full + "S", accepted), CaseStep{Type::kReceive, "", kEmpty}},
       ScheduleRule::kNone,
       true},
      {framing + "no-terminator",
       "A reply ends with its last field: no terminator follows",
       CaseKind::kWire,
       {exchange("S6CNX RQI11", kCnxOk),
        exchange("S4CALLS75550002I10I10", "S4ANAQI46432059B35A94")},
       ScheduleRule::kNone,
       true},
      {framing + "no-reply-without-request",
       "A client that sends nothing gets nothing, turn after turn",
       CaseKind::kIdle,
       {}},

      {malformed + "count-below-zero",
       "Counts below zero read as empty, two bytes: S/CNX RQI11 and an argument count of 0x80",
       CaseKind::kWire,
       {exchange("S/CNX RQI11", kEmpty), exchange("S4CALLS\x80"
                                                  "5550001I13I221",
                                                  "S4BUSYS0I550001I13")}},
      {malformed + "letters-not-examined",
       "Field type letters are not examined",
       CaseKind::kWire,
       {exchange("X6CNX RQX11", kCnxOk), exchange("S4CALLX75550001Y13Z221", accepted)}},
      {malformed + "digits-not-validated",
       "A digit byte counts as its value minus 48: I1A is 17",
       CaseKind::kWire,
       {exchange("S4CALLS75550001I1AI10", "S8GROGIZLAH42806949Q027E12")}},
      {malformed + "integer-wraps",
       "Eleven digits wrap modulo 2^32: 99999999999 is 1215752191",
       CaseKind::kWire,
       {exchange("S4CALLS75550001I;99999999999I10", "S8ACCEPTEDS75550001I:1912575121I10")}},
      {malformed + "zero-digit-count",
       "I0 reads as 0 and takes two bytes",
       CaseKind::kWire,
       {exchange("S4CALLS75550001I0I13", "S8EDSIDJYIL83000432H32R75")}},
      {malformed + "nul-bytes",
       "Ten NUL bytes get S0I10I10",
       CaseKind::kWire,
       {exchange(std::string(10, '\0'), kEmpty)}},
      {malformed + "negative-integer-count",
       "An integer count below zero: one reply",
       CaseKind::kWire,
       {anyReply("S4CALLS75550001I/1I11")}},
      {malformed + "string-past-end",
       "A number whose count runs past the bytes sent: one reply",
       CaseKind::kWire,
       {anyReply("S4CALLS95550001")}},
      {malformed + "integer-past-end",
       "An integer whose count runs past the bytes sent: one reply",
       CaseKind::kWire,
       {anyReply("S4CALLS75550001I13I5")}},
      {malformed + "long-argument",
       "A number of 30 characters, past the argument's 21: one reply",
       CaseKind::kWire,
       {anyReply("S4CALLSN555000112345678901234567890123I10I10")}},

      {schedule + "first-served",
       "The first client is served in the pass that accepts it (within the 2 s pause)",
       CaseKind::kSchedule,
       {},
       ScheduleRule::kFirstServed},
      {schedule + "one-accept-a-pass",
       "One accept a pass: while clients wait, each pass accepts one and ends after its 2 s pause",
       CaseKind::kSchedule,
       {},
       ScheduleRule::kOneAccept},
      {schedule + "ten-in-turn",
       "Ten clients served in turn: 1, 1, 2, ..., 10, 1, 2, ..., 10",
       CaseKind::kSchedule,
       {},
       ScheduleRule::kTenInTurn},
      {schedule + "pass-length",
       "A pass without a new client lasts 4 s",
       CaseKind::kSchedule,
       {},
       ScheduleRule::kPassLength},
      {schedule + "one-turn-a-pass",
       "One client served a pass: replies at least 2 s apart",
       CaseKind::kSchedule,
       {},
       ScheduleRule::kOneTurn},
      {schedule + "three-clients",
       "Three clients waiting at the start are served A, A, B, C, A, B, C",
       CaseKind::kThreeClients,
       {}},

      {capacity + "eleventh-client",
       "What the station does with an eleventh client",
       CaseKind::kEleventh,
       {}},

      {end + "half-close",
       "After a half-close, the zero-byte receive gets S0I10I10 every turn",
       CaseKind::kHalfClose,
       {}},
      {end + "reset-pending",
       "Clients reset with requests pending: the run ends with its lines",
       CaseKind::kEndReset,
       {}},
      {end + "reset-idle",
       "Clients reset with nothing pending: the run ends with its lines",
       CaseKind::kEndResetIdle,
       {}},
      {end + "orderly-close",
       "A half-closed client closes: the run ends with its lines",
       CaseKind::kEndOrderly,
       {}},
      {end + "port-taken",
       "A taken port ends start-up with one line and status 1",
       CaseKind::kPortTaken,
       {}},
  };
}

}  // namespace

// True for the kinds that start a fresh station or end a station's run, which cannot be done to a
// station that others go on using.
bool needsOwnStation(CaseKind kind) {
  switch (kind) {
    case CaseKind::kWire:
    case CaseKind::kIdle:
    case CaseKind::kSchedule:
    case CaseKind::kEleventh:
      return false;
    // A kind added to the enum lands here until it is listed above, so it counts as needing its
    // own station. Because of this default the compiler does not point out the missing kind.
    default:
      return true;
  }
}

const std::vector<ConformCase>& conformCases() {
  // Built once, on the first call, also when several threads make it at the same time. The vector
  // is never changed afterwards, so references and pointers to its cases hold until the program's
  // statics are destroyed.
  static const std::vector<ConformCase> cases = makeCases();
  return cases;
}

std::string caseGroup(const std::string& id) {
  // Without a dot, find() gives npos and the whole id comes back. Later dots stay out of it:
  // wire.a.b is in group wire.
  return id.substr(0, id.find('.'));
}

std::string groupTitle(const std::string& group) {
  if (group == "wire") return "wire";
  if (group == "framing") return "framing";
  if (group == "malformed") return "malformed input";
  if (group == "schedule") return "schedule and timing";
  if (group == "capacity") return "capacity";
  // Both end and any unknown group reach this line, so a group without its own line above is
  // reported under this title.
  return "end of run";
}

}  // namespace basestation

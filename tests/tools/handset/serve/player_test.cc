// One client's session against a script, over a link that plays the client:
// what is sent for each line and directive, where a session fails and why,
// and the lines the report prints for it.
#include "tools/handset/serve/player.h"

#include <gtest/gtest.h>

#include <deque>
#include <regex>
#include <string>
#include <vector>

#include "net/socket_errors.h"
#include "tools/handset/serve/serve_report.h"

namespace basestation {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

// Hands out the client's receives in order (then its close) and logs what
// the station does: "send BYTES", "pause MS", "wait out" (a pause that
// reads nothing), "close", "reset", "half-close".
class FakeClient final : public ClientLink {
 public:
  // The receives are copied into a queue, so a case table can stay const while the fake uses up
  // its own copy.
  explicit FakeClient(std::vector<Received> receives)
      : receives_(receives.begin(), receives.end()) {}

  // The deadline is ignored and nothing blocks, so a timeout happens only where a test queues
  // kTimedOut. Once the queue is empty the client counts as closed, which is how a case with no
  // explicit ending reaches the end of its script.
  Received receive(Clock::time_point) override {
    if (receives_.empty()) return Received{ReceiveStatus::kClosed, "", 0};
    Received next = receives_.front();
    receives_.pop_front();
    return next;
  }
  // The bytes are logged before the outcome is decided, so a refused send shows in the log too.
  // socketError is written only on failure; a caller must not read it after a true return.
  bool send(std::string_view bytes, int& socketError) override {
    log.push_back("send " + std::string(bytes));
    if (failSends) socketError = kWsaEConnReset;
    return !failSends;
  }
  // A pause passes whole unless `during` holds what the client does in it.
  Received watch(Clock::duration duration) override {
    // The length is cut to whole milliseconds: "wait 2.5" is logged as "pause 2500", and the gap
    // between pieces as "pause 50".
    log.push_back(
        "pause " +
        std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(duration).count()));
    // kTimedOut here means that the client stayed quiet for the whole pause, so playing goes on;
    // it is not the failure that the same status means when a request is awaited.
    if (during.empty()) return Received{ReceiveStatus::kTimedOut, "", 0};
    // One entry is used per pause. To place an event in the second pause, the first needs a quiet
    // entry before it, as in "reset between pieces".
    Received next = during.front();
    during.pop_front();
    return next;
  }
  // The length is left out of the log because what remains of a wait depends on the clock.
  // kStopped tells the player that the run ended before the wait did; kTimedOut lets it go on and
  // send the reply.
  Received waitOut(Clock::duration) override {
    log.push_back("wait out");
    return Received{stopWaitOut ? ReceiveStatus::kStopped : ReceiveStatus::kTimedOut, "", 0};
  }
  // This is separate from failSends: the send itself succeeds, and the refusal shows afterwards.
  // That lets a test tell a reply that could not be sent from one that was sent and not delivered.
  bool replyRefused() override { return refuseReply; }
  void close() override { log.push_back("close"); }
  void reset() override { log.push_back("reset"); }
  void halfClose() override { log.push_back("half-close"); }

  // Entries stand in call order across all the logging methods, so comparing the whole vector
  // checks the sequence too, for example that a pause falls between two sends and not after them.
  std::vector<std::string> log;
  bool failSends = false;
  bool stopWaitOut = false;  // the run ends while a closed client's wait is waited out
  bool refuseReply = false;  // a client that closed (not half-closed) resets the reply
  // Filled by the tests after construction and before playing. It is kept apart from the receives
  // because watch() and receive() are asked at different moments, and a case must say which of
  // them sees the event.
  std::deque<Received> during;

 private:
  std::deque<Received> receives_;
};

// Keeps every report line, as the text output would print them.
class Lines final : public ServeEvents {
 public:
  // The number is the one passed to playClient, so a session played as client 2 has "#2" at the
  // start of its lines.
  void connected(int client) override {
    lines.push_back("#" + std::to_string(client) + " connected");
  }
  // The turn is turned into text at once, so nothing here keeps the turn or the step it points to
  // after the call.
  void turn(const Turn& turn) override { lines.push_back(turnLine(turn)); }
  // The count is not the number of lines that held. "reset between pieces" ends with "failed 1"
  // although its one line failed, because its request had been accepted; a request that differs at
  // the first line ends with "failed 0".
  void ended(int client, bool held, int count) override {
    lines.push_back("#" + std::to_string(client) + (held ? " held " : " failed ") +
                    std::to_string(count));
  }
  std::vector<std::string> lines;
};

// One call stands for one receive, not one message: a request split over two receives is two
// calls, and two requests read together are one call with the texts joined.
Received bytes(const std::string& text) {
  return Received{ReceiveStatus::kBytes, text, 0};
}

std::vector<ServeStep> script(const std::string& text) {
  StationScriptReader reader;
  std::string error;
  int number = 1;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    // On the last line end is npos, and substr cuts the oversized length to what is left. A bad
    // line is reported with the reader's error and parsing goes on, since EXPECT does not stop the
    // test.
    EXPECT_TRUE(reader.add(text.substr(at, end - at), number++, error)) << error;
    // Jumping to the end of the text after a line without a newline ends the loop. A trailing
    // newline ends it as well, without handing the reader an extra empty line.
    at = end == std::string::npos ? text.size() : end + 1;
  }
  int line = 0;
  // Called once all lines are in and before the steps are taken, so an error that shows only at
  // the end of the script fails the test as well.
  EXPECT_TRUE(reader.finish(line, error)) << error;
  // Returned by value, so the steps outlive the local reader. Callers keep them in a variable
  // while playing, because a turn refers to its step by pointer.
  return reader.steps();
}

// The wire form, as the expected bytes show: S, a length and that many characters ("S6" before
// "CNX RQ"), or I, a digit count and the digits, last digit first. The parameter 6796 therefore
// goes out as "I46976".
constexpr const char kCnxRequest[] = "S6CNX RQI10";
// The bytes that the script line "call 5550001 1 2" expects: the word, the number as a
// seven-character string, then 1 and 2 as one-digit integers.
constexpr const char kCallRequest[] = "S4CALLS75550001I11I12";

// The script and the client's receives go in; the result, the link's log and the report lines are
// expected out. The table fills the fields by position, so a new field has to be added to the
// entries in the same order.
struct Case {
  const char* name;
  std::string script;
  std::vector<Received> client;
  bool held;
  std::vector<std::string> log;
  std::vector<std::string> lines;
};

// Each case checks three views of one session: the verdict, what went over the link and what the
// report says. A change in the player can keep the verdict and still break the order of sends or
// the reason told.
TEST(Player, PlaysEachLineAndDirectiveAndFailsWhereTheClientDiffers) {
  // A line without "=>" gets the station's own reply: cnx gives CNX OK with 0 and 6796, a call is
  // ACCEPTED with its own two parameters, and the call to 999 that matches "any" is BUSY. "S4CALL"
  // followed by the close fails a call line, yet "S6CN" followed by the close holds for "any"
  // under reset, since that line answers whatever came.
  const Case cases[] = {
      {"scripted replies and the station's own",
       "cnx => CNX OK 0 6796\ncall 5550001 1 2 => UNREACH 5550001 0 0\ncall 5550001 1 2\nany",
       {bytes(kCnxRequest), bytes(kCallRequest), bytes(kCallRequest), bytes("S4CALLS3999I13I14")},
       true,
       {"send S6CNX OKI10I46976", "send S7UNREACHS75550001I10I10", "send S8ACCEPTEDS75550001I11I12",
        "send S4BUSYS3999I13I14", "close"},
       {"#1 connected", "#1 1: cnx => CNX OK  param1=0 param2=6796",
        "#1 2: call 5550001 1 2 => UNREACH 5550001 param1=0 param2=0",
        "#1 3: call 5550001 1 2 => ACCEPTED 5550001 param1=1 param2=2",
        "#1 4: any S4CALLS3999I13I14 => BUSY 999 param1=3 param2=4", "#1 held 4"}},
      {"a request split over receives fails: the station reads each piece as a request",
       "call 5550001 1 2 => END 5550001",
       {bytes("S4CALLS7"), bytes("5550001I11I12")},
       false,
       {"close"},
       {"#1 connected",
        "#1 1: FAILED: one message split over several receives: the station may read each piece "
        "as a request of its own and answer each, whenever the timing falls so: received call "
        "5550001 1 2 (S4CALLS75550001I11I12) as expected",
        "#1 failed 0"}},
      {"a request in two sends read in one receive fails: its segments tell",
       "call 5550001 1 2 => END 5550001",
       {Received{ReceiveStatus::kBytes, kCallRequest, 0, 2}},
       false,
       {"close"},
       {"#1 connected",
        "#1 1: FAILED: one message sent in pieces, their segments read in one receive: the "
        "station may read each piece as a request of its own and answer each, whenever the "
        "timing falls so: received call 5550001 1 2 (S4CALLS75550001I11I12) as expected",
        "#1 failed 0"}},
      {"a line that resets at once takes the rest of a request cut short first",
       "reset\nany",
       {bytes("S6CN"), bytes("X RQI10")},
       false,
       {"close"},
       {"#1 connected",
        "#1 2: FAILED: one message split over several receives: the station may read each piece "
        "as a request of its own and answer each, whenever the timing falls so: expected any "
        "request, received S6CNX RQI10",
        "#1 failed 0"}},
      {"a request cut short whose rest never comes is reset as it came",
       "reset\nany",
       {bytes("S6CN")},
       true,
       {"reset"},
       {"#1 connected", "#1 2: any S6CN => reset", "#1 held 1"}},
      {"several messages in one receive fail: the station answers the first only",
       "cnx\ncall 5550001 1 2",
       {bytes(std::string(kCnxRequest) + kCallRequest)},
       false,
       {"close"},
       {"#1 connected",
        "#1 1: FAILED: more than one message in one receive: the station reads the first and "
        "ignores the rest: expected cnx (S6CNX RQI10), received S6CNX RQI10S4CALLS75550001I11I12",
        "#1 failed 0"}},
      {"a different request fails at its line",
       "cnx\ncall 5550001 1 2\ncnx",
       {bytes(kCnxRequest), bytes("S4CALLS75550002I11I12\n")},
       false,
       {"send S6CNX OKI10I46976", "close"},
       {"#1 connected", "#1 1: cnx => CNX OK  param1=0 param2=6796",
        "#1 2: FAILED: the request differs: expected call 5550001 1 2 (S4CALLS75550001I11I12), "
        "received S4CALLS75550002I11I12\\x0A",
        "#1 failed 1"}},
      {"a request cut short by the close",
       "call 5550001 1 2",
       {bytes("S4CALL")},
       false,
       {"close"},
       {"#1 connected",
        "#1 1: FAILED: the request came cut short: the client closed the connection: expected "
        "call 5550001 1 2 (S4CALLS75550001I11I12), received S4CALL",
        "#1 failed 0"}},
      {"silence until the timeout",
       "cnx",
       {Received{ReceiveStatus::kTimedOut, "", 0}},
       false,
       {"close"},
       {"#1 connected",
        "#1 1: FAILED: the client sent nothing within 3 s: expected cnx (S6CNX RQI10)",
        "#1 failed 0"}},
      {"a reset client",
       "cnx",
       {Received{ReceiveStatus::kFailed, "", kWsaEConnReset}},
       false,
       {"close"},
       {"#1 connected",
        "#1 1: FAILED: the connection failed: "s + socketErrorText(kWsaEConnReset) +
            ": expected cnx (S6CNX RQI10)",
        "#1 failed 0"}},
      {"a request after the last line",
       "cnx",
       {bytes(kCnxRequest), bytes(kCnxRequest)},
       false,
       {"send S6CNX OKI10I46976", "close"},
       {"#1 connected", "#1 1: cnx => CNX OK  param1=0 param2=6796",
        "#1 end: FAILED: a request after the script's last line: expected the client's close, "
        "received S6CNX RQI10",
        "#1 failed 1"}},
      {"wait, then pieces",
       "wait 2.5\npieces 3\ncnx => raw abcdefgh",
       {bytes(kCnxRequest)},
       true,
       {"pause 2500", "send abc", "pause 50", "send def", "pause 50", "send gh", "close"},
       {"#1 connected", "#1 3: cnx => raw abcdefgh (after 2.5 s) (in 3 pieces)", "#1 held 1"}},
      {"silent answers nothing and goes on",
       "silent\ncnx\ncnx",
       {bytes(kCnxRequest), bytes(kCnxRequest)},
       true,
       {"send S6CNX OKI10I46976", "close"},
       {"#1 connected", "#1 2: cnx => no reply", "#1 3: cnx => CNX OK  param1=0 param2=6796",
        "#1 held 2"}},
      {"close after the request, late",
       "cnx\nwait 1\nclose\ncall 5550001 1 2",
       {bytes(kCnxRequest), bytes(kCallRequest)},
       true,
       {"send S6CNX OKI10I46976", "pause 1000", "close"},
       {"#1 connected", "#1 1: cnx => CNX OK  param1=0 param2=6796",
        "#1 4: call 5550001 1 2 => closed (after 1 s)", "#1 held 2"}},
      {"reset after the request",
       "reset\nany",
       {bytes("junk")},
       true,
       {"reset"},
       {"#1 connected", "#1 2: any junk => reset", "#1 held 1"}},
      {"half-close: the later lines are read, never answered",
       "half-close\ncnx\ncall 5550001 1 2",
       {bytes(kCnxRequest), bytes(kCallRequest)},
       true,
       {"half-close", "close"},
       {"#1 connected", "#1 2: cnx => half-closed", "#1 3: call 5550001 1 2 => no reply",
        "#1 held 2"}},
  };
  // The cases share nothing: each has its own steps, fake client and event sink, so the order of
  // the table does not matter.
  for (const Case& c : cases) {
    // Puts the case name into each failure message below, which would otherwise point at the same
    // line for all cases.
    SCOPED_TRACE(c.name);
    const std::vector<ServeStep> steps = script(c.script);
    FakeClient client(c.client);
    Lines events;
    // The 3 s limit is never waited for, as the fake answers at once; it shows up only in the text
    // "sent nothing within 3 s". Playing has to come before the next two checks, which read what
    // it left behind.
    EXPECT_EQ(playClient(1, steps, client, events, 3s), c.held);
    EXPECT_EQ(client.log, c.log);
    EXPECT_EQ(events.lines, c.lines);
  }
}

// The seconds a departure is told with, as N: the fake client is instant.
std::vector<std::string> withoutSeconds(std::vector<std::string> lines) {
  // The pattern needs a decimal number directly before " s after", so "0.0 s after the request"
  // becomes "N s after the request" while scripted times such as "(after 8 s)" and "within 2 s"
  // stay and are still checked.
  const std::regex seconds("[0-9]+\\.[0-9]+ s after");
  // The lines came in by value, so rewriting them in place leaves the events' own lines as they
  // were.
  for (std::string& line : lines) line = std::regex_replace(line, seconds, "N s after");
  return lines;
}

// What the client does during a wait or between pieces (`during`, one
// entry a pause) besides its receives at its turns.
struct WatchCase {
  // `client` feeds receive() and `during` feeds watch(). A departure under silent, or after the
  // reply under expect-close, belongs in `client`, because the player notices it while receiving
  // and no pause is logged for it.
  const char* name;
  std::string script;
  std::vector<Received> client;
  std::vector<Received> during;
  bool held;
  std::vector<std::string> log;
  std::vector<std::string> lines;
};

// The player treats the two departures differently: after this close a reply still goes out, while
// after a reset playing stops and the rest of the reply is not sent.
const Received kGone{ReceiveStatus::kClosed, "", 0};
const Received kReset{ReceiveStatus::kFailed, "", kWsaEConnReset};
// It serves in both queues: in `during` it lets one pause pass untouched so the next entry falls
// in a later one, and in `client` it is the client that neither sends nor leaves.
const Received kQuiet{ReceiveStatus::kTimedOut, "", 0};

TEST(Player, WatchesTheClientDuringWaitsPiecesAndSilence) {
  // When a client speaks during a wait, the rest of the wait is a second pause; when it closes,
  // the rest is a "wait out". That is why the pipelined case logs "pause" twice. In "reset between
  // pieces" the quiet entry covers the gap after "abc" and the reset comes after "def", so "gh" is
  // not sent and the report says 2 of 3 pieces.
  const WatchCase cases[] = {
      {"a request sent during the wait is pipelined: its line fails",
       "wait 1\ncnx\ncall 5550001 1 2",
       {bytes(kCnxRequest)},
       {bytes(kCallRequest)},
       false,
       {"pause", "pause", "send S6CNX OKI10I46976", "close"},
       {"#1 connected", "#1 2: cnx => CNX OK  param1=0 param2=6796 (after 1 s)",
        "#1 3: FAILED: a request sent before the whole reply to the previous one arrived: the "
        "station may read both in one receive and answer only the first, whenever the timing "
        "falls so: received call 5550001 1 2 (S4CALLS75550001I11I12) as expected",
        "#1 failed 1"}},
      // A close (or a half-close: the same FIN) is read by the station at its
      // next receive only: the reply goes out, and the next line fails there.
      {"closed during the wait: the reply still goes out, the next line fails",
       "cnx\nwait 8\ncall 5550001 1 2\ncall 5550001 1 2",
       {bytes(kCnxRequest), bytes(kCallRequest)},
       {kGone},
       false,
       {"send S6CNX OKI10I46976", "pause", "wait out", "send S8ACCEPTEDS75550001I11I12", "close"},
       {"#1 connected", "#1 1: cnx => CNX OK  param1=0 param2=6796",
        "#1 3: call 5550001 1 2 => ACCEPTED 5550001 param1=1 param2=2 (after 8 s)",
        "#1 4: FAILED: the client closed the connection: expected call 5550001 1 2 "
        "(S4CALLS75550001I11I12)",
        "#1 failed 2"}},
      {"closed between pieces: the rest goes out, no later piece watched",
       "pieces 3\ncnx => raw abcdefgh",
       {bytes(kCnxRequest)},
       {kGone},
       true,
       {"send abc", "pause 50", "wait out", "send def", "wait out", "send gh", "close"},
       {"#1 connected", "#1 2: cnx => raw abcdefgh (in 3 pieces)", "#1 held 1"}},
      {"reset between pieces",
       "pieces 3\ncnx => raw abcdefgh",
       {bytes(kCnxRequest)},
       {kQuiet, kReset},
       false,
       {"send abc", "pause 50", "send def", "pause 50", "close"},
       {"#1 connected",
        "#1 2: FAILED: cnx => the client reset the connection N s after the request, between "
        "the pieces of the reply: 2 of 3 pieces delivered (expect-close before the line says "
        "the client may leave there)",
        "#1 failed 1"}},
      {"gone during silence at the script's end: the silent line fails",
       "cnx\nsilent\ncall 5550001 1 2",
       {bytes(kCnxRequest), bytes(kCallRequest), kGone},
       {},
       false,
       {"send S6CNX OKI10I46976", "close"},
       {"#1 connected", "#1 1: cnx => CNX OK  param1=0 param2=6796",
        "#1 3: call 5550001 1 2 => no reply",
        "#1 3: FAILED: call 5550001 1 2 => the client closed the connection N s after the "
        "request, during silent: no reply was sent (expect-close before the line says the "
        "client may leave there)",
        "#1 failed 2"}},
      {"gone during silence before the next line",
       "silent\ncnx\ncnx",
       {bytes(kCnxRequest), kReset},
       {},
       false,
       {"close"},
       {"#1 connected", "#1 2: cnx => no reply",
        "#1 2: FAILED: cnx => the client reset the connection N s after the request, during "
        "silent: no reply was sent (expect-close before the line says the client may leave "
        "there)",
        "#1 failed 1"}},
      {"expect-close: leaving during the wait holds, told from when it left",
       "cnx\nwait 8\nexpect-close within 6\ncall 5550001 1 2",
       {bytes(kCnxRequest), bytes(kCallRequest)},
       {kGone},
       true,
       {"send S6CNX OKI10I46976", "pause", "wait out", "send S8ACCEPTEDS75550001I11I12", "close"},
       {"#1 connected", "#1 1: cnx => CNX OK  param1=0 param2=6796",
        "#1 4: call 5550001 1 2 => ACCEPTED 5550001 param1=1 param2=2 (after 8 s); then the "
        "client closed the connection N s after the request, during wait 8; the reply went out "
        "after it (expected)",
        "#1 held 2"}},
      {"expect-close: leaving after the reply holds",
       "expect-close\ncnx",
       {bytes(kCnxRequest), kReset},
       {},
       true,
       {"send S6CNX OKI10I46976", "close"},
       {"#1 connected",
        "#1 2: cnx => CNX OK  param1=0 param2=6796; then the client reset the connection N s "
        "after the request, after the reply (expected)",
        "#1 held 1"}},
      {"expect-close after silent",
       "silent\nexpect-close\ncnx",
       {bytes(kCnxRequest), kGone},
       {},
       true,
       {"close"},
       {"#1 connected",
        "#1 3: cnx => no reply; then the client closed the connection N s after the request, "
        "during silent: no reply was sent (expected)",
        "#1 held 1"}},
      {"expect-close: a client that stays fails",
       "expect-close within 2\ncnx",
       {bytes(kCnxRequest), kQuiet},
       {},
       false,
       {"send S6CNX OKI10I46976", "close"},
       {"#1 connected",
        "#1 2: FAILED: the client did not leave within 2 s of the request (expect-close): "
        "received cnx (S6CNX RQI10) as expected",
        "#1 failed 1"}},
      {"expect-close: a client that sends more fails",
       "expect-close\ncnx",
       {bytes(kCnxRequest), bytes(kCallRequest)},
       {},
       false,
       {"send S6CNX OKI10I46976", "close"},
       {"#1 connected",
        "#1 2: FAILED: the client sent more where it was expected to leave: "
        "S4CALLS75550001I11I12: received cnx (S6CNX RQI10) as expected",
        "#1 failed 1"}},
      {"a section of close alone turns the connection away",
       "close",
       {},
       {},
       true,
       {"close"},
       {"#1 connected", "#1 1: connect => closed", "#1 held 0"}},
  };
  for (const WatchCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<ServeStep> steps = script(c.script);
    FakeClient client(c.client);
    // Must come before playing: with an empty queue the pauses would all pass whole and no
    // departure would be seen.
    client.during.assign(c.during.begin(), c.during.end());
    Lines events;
    EXPECT_EQ(playClient(1, steps, client, events, 3s), c.held);
    // What is left of a wait once the client spoke depends on the clock.
    for (std::string& entry : client.log) {
      // rfind with position 0 tests for a prefix. "pause 50" keeps its number because the gap
      // between pieces is fixed; "pause 1000" and what is left of it both become "pause".
      if (entry.rfind("pause ", 0) == 0 && entry != "pause 50") entry = "pause";
    }
    EXPECT_EQ(client.log, c.log);
    EXPECT_EQ(withoutSeconds(events.lines), c.lines);
  }
}

// The same close as in the cases above, but the wait does not run to its end. The reply's time
// never comes, so nothing is sent and the line is told as a departure during the wait.
TEST(Player, ARunEndedWhileAClosedClientsWaitIsWaitedOutTellsTheCloseThere) {
  const std::vector<ServeStep> steps = script("wait 8\ncnx");
  FakeClient client({bytes(kCnxRequest)});
  client.during.push_back(kGone);
  client.stopWaitOut = true;
  Lines events;
  EXPECT_FALSE(playClient(1, steps, client, events, 3s));
  // The first entry is the pause, whose length depends on the clock, so it is taken from the log
  // itself. What is checked is that "wait out" and "close" follow it and that there is no send.
  EXPECT_EQ(client.log, (std::vector<std::string>{client.log.front(), "wait out", "close"}));
  EXPECT_EQ(withoutSeconds(events.lines),
            (std::vector<std::string>{
                "#1 connected",
                "#1 2: FAILED: cnx => the client closed the connection N s after the request, "
                "during wait 8: the reply was not delivered (expect-close before the line says "
                "the client may leave there)",
                "#1 failed 1"}));
}

// A close and a half-close look alike until the reply: a client that had
// closed refuses it with a reset, and the close was its departure.
TEST(Player, AReplyRefusedAfterACloseInTheWaitIsNotDelivered) {
  struct Case {
    const char* name;
    std::string script;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"the line fails",
       "wait 8\ncnx",
       {"#1 connected",
        "#1 2: FAILED: cnx => the client closed the connection N s after the request, during "
        "wait 8: the reply was not delivered (expect-close before the line says the client may "
        "leave there)",
        "#1 failed 1"}},
      {"expect-close holds it",
       "wait 8\nexpect-close\ncnx",
       {"#1 connected",
        "#1 3: cnx => the client closed the connection N s after the request, during wait 8: "
        "the reply was not delivered (expected)",
        "#1 held 1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<ServeStep> steps = script(c.script);
    FakeClient client({bytes(kCnxRequest)});
    client.during.push_back(kGone);
    // failSends stays false, so the send succeeds and only the later question about the reply
    // reveals that the client was gone.
    client.refuseReply = true;
    Lines events;
    // The result is not taken here because the last report line already states it, "failed 1" or
    // "held 1".
    playClient(1, steps, client, events, 3s);
    EXPECT_EQ(withoutSeconds(events.lines), c.lines);
  }
}

// The script has a second cnx to show that playing stops at the failed send: it gets no turn of
// its own.
TEST(Player, AFailedSendFailsTheLine) {
  const std::vector<ServeStep> steps = script("cnx\ncnx");
  FakeClient client({bytes(kCnxRequest)});
  client.failSends = true;
  Lines events;
  EXPECT_FALSE(playClient(2, steps, client, events, 1s));
  // ASSERT, not EXPECT, because the next check indexes into the lines. The three are the
  // connection, the failed turn and the end.
  ASSERT_EQ(events.lines.size(), 3U);
  EXPECT_EQ(events.lines[1], "#2 1: FAILED: cannot send the reply: "s +
                                 socketErrorText(kWsaEConnReset) +
                                 ": received cnx (S6CNX RQI10) as expected");
}

// The longer pieces come first: 8 bytes in 3 pieces are 3, 3 and 2. No piece is empty, so 3 bytes
// asked for in 5 pieces give 3, and no bytes give no pieces.
TEST(Player, PiecesAreAsEvenAsTheBytesAllow) {
  struct Split {
    std::string bytes;
    int pieces;
    std::vector<std::string> want;
  };
  const Split splits[] = {
      {"abcdefgh", 3, {"abc", "def", "gh"}},
      {"abc", 5, {"a", "b", "c"}},
      {"abc", 1, {"abc"}},
      {"", 3, {}},
  };
  for (const Split& split : splits) {
    std::vector<std::string> got;
    for (const std::string_view piece : splitIntoPieces(split.bytes, split.pieces)) {
      // Copies each view into a string of its own, so that the result can be compared with the
      // wanted strings.
      got.emplace_back(piece);
    }
    EXPECT_EQ(got, split.want) << split.bytes << " in " << split.pieces;
  }
}

// The turn is filled by hand, without a player, so that its times are exact and can be compared
// digit for digit.
TEST(ServeReportJson, TurnsCarryTheirBytesAndWhatWasDone) {
  const std::vector<ServeStep> steps = script("wait 0.5\ncnx => raw S\\x01");
  Turn turn;
  turn.client = 3;
  // The turn holds only a pointer, so `steps` must outlive it. The wait is folded into the step
  // that follows it: there is one step, its line is 2, and the 0.5 in "delay" comes from it and
  // not from the turn.
  turn.step = &steps[0];
  turn.received = kCnxRequest;
  turn.requestCame = true;
  turn.sent = "S\x01";
  turn.piecesSent = 1;
  turn.seconds = 0.5;
  EXPECT_EQ(turnJson(turn),
            "{\"event\":\"turn\",\"client\":3,\"line\":2,\"request\":\"cnx\",\"received\":\"S6CNX "
            "RQI10\",\"held\":true,\"action\":\"reply\",\"reply\":\"S\\u0001\",\"delay\":0.500000,"
            "\"pieces\":1,\"seconds\":0.500000}");
  // A non-empty failure is what makes the turn not held. The reply, its delay, pieces and seconds
  // then drop out of the object although the turn still carries them, and the failure and the
  // expected bytes take their place.
  turn.failure = "the request differs";
  turn.received = "x";
  EXPECT_EQ(turnJson(turn),
            "{\"event\":\"turn\",\"client\":3,\"line\":2,\"request\":\"cnx\",\"received\":\"x\","
            "\"held\":false,\"failure\":\"the request differs\",\"expected\":\"S6CNX RQI10\"}");
}

// Keeps each turn as its JSON object, without its seconds.
class JsonTurns final : public ServeEvents {
 public:
  void connected(int) override {}
  void turn(const Turn& turn) override {
    // The comma before the key is removed with it, so the rest stays a well-formed object. "delay"
    // is kept, since it comes from the script and not from the clock.
    const std::regex seconds(",\"(seconds|left_after)\":[0-9.]+");
    objects.push_back(std::regex_replace(turnJson(turn), seconds, ""));
  }
  void ended(int, bool, int) override {}
  std::vector<std::string> objects;
};

TEST(ServeReportJson, StatesThePiecesSentAndTheClientsDeparture) {
  struct JsonCase {
    const char* name;
    std::string script;
    std::vector<Received> during;
    std::vector<std::string> objects;
  };
  // The count of pieces is what was sent, not what was asked: 100 pieces of 8 bytes are 8. The two
  // departures show the reset during the wait leaving no reply in the object, and the close
  // leaving the reply in, next to "left" and "during".
  const JsonCase cases[] = {
      {"pieces 100 of an 8-byte reply: 8 went out",
       "pieces 100\ncnx => raw abcdefgh",
       {},
       {"{\"event\":\"turn\",\"client\":1,\"line\":2,\"request\":\"cnx\",\"received\":"
        "\"S6CNX RQI10\",\"held\":true,\"action\":\"reply\",\"reply\":\"abcdefgh\","
        "\"delay\":0.000000,\"pieces\":8}"}},
      {"left during the wait",
       "wait 2\ncnx",
       {kReset},
       {"{\"event\":\"turn\",\"client\":1,\"line\":2,\"request\":\"cnx\",\"received\":"
        "\"S6CNX RQI10\",\"held\":false,\"failure\":\"the client reset the connection N s "
        "after the request, during wait 2: the reply was not delivered (expect-close before the "
        "line says the client may leave there)\",\"expected\":\"S6CNX RQI10\",\"left\":"
        "\"reset\",\"during\":\"wait\"}"}},
      {"left as expected, the reply sent all the same",
       "wait 2\nexpect-close\ncnx",
       {kGone},
       {"{\"event\":\"turn\",\"client\":1,\"line\":3,\"request\":\"cnx\",\"received\":"
        "\"S6CNX RQI10\",\"held\":true,\"action\":\"reply\",\"reply\":\"S6CNX OKI10I46976\","
        "\"delay\":2.000000,\"pieces\":1,\"left\":\"closed\",\"during\":\"wait\"}"}},
  };
  for (const JsonCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<ServeStep> steps = script(c.script);
    // One request and then the close, which is enough because each script here has a single
    // request line.
    FakeClient client({bytes(kCnxRequest)});
    client.during.assign(c.during.begin(), c.during.end());
    JsonTurns events;
    playClient(1, steps, client, events, 3s);
    // The failure text inside the object also tells the seconds, which removing the JSON fields
    // does not reach, so the objects go through the same replacement as the report lines.
    EXPECT_EQ(withoutSeconds(events.objects), c.objects);
  }
}

}  // namespace
}  // namespace basestation

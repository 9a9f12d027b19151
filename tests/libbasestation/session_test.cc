// The C API's session against a station played in the test on a loopback
// port: replies whole, in pieces, with bytes after them or malformed; a
// station that closes, resets or stays silent; nobody there; and misuse.
#include "basestation/session.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "net/socket_errors.h"
#include "net/socket_ops.h"
#include "tests/net/socket_test_hooks.h"

namespace basestation {
namespace {

using Clock = std::chrono::steady_clock;

// An integer is a count and its digits, last one first: 0 is "I10", 12 is "I221" and 6796 is
// "I46976". CNX RQ sends one integer and no argument, the other three messages here send both.
constexpr char kCnxRqWire[] = "S6CNX RQI10";
constexpr char kCnxOkWire[] = "S6CNX OKI10I46976";
constexpr char kCallWire[] = "S4CALLS75550001I13I221";
constexpr char kAcceptedWire[] = "S8ACCEPTEDS75550001I13I221";
// Long enough for any wait that should end at once, on a loaded machine.
constexpr int kPatienceMs = 10000;

struct SessionFree {
  void operator()(basestation_session* session) const { basestation_session_free(session); }
};
using Session = std::unique_ptr<basestation_session, SessionFree>;

// A function that returns a value cannot use ASSERT, so a failure is recorded and the caller gets
// whatever pointer `made` holds.
Session newSession() {
  basestation_session* made = nullptr;
  EXPECT_EQ(basestation_session_new(&made), BASESTATION_OK);
  return Session(made);
}

basestation_message message(const char* name, const char* argument, int param1, int param2) {
  basestation_message made{};
  basestation_message_set(&made, name, argument, param1, param2);
  return made;
}

const basestation_message kCnxRq = message(BASESTATION_CNX_RQ, nullptr, 0, 0);
const basestation_message kCall = message(BASESTATION_CALL, "5550001", 3, 12);

// Built from pointer and size, not as a C string: the bytes are shown as they came, and one of the
// outcomes below has a NUL in the middle.
std::string received(const basestation_session* session, std::size_t* replySize = nullptr) {
  const char* bytes = nullptr;
  const std::size_t size = basestation_session_received(session, &bytes, replySize);
  return std::string(bytes, size);
}

// Waits on the session's socket as an event loop would, for what it wants
// and no longer than it says, and steps once.
int stepOnce(basestation_session* session, basestation_message* reply) {
  SocketWait wait{
      basestation_session_socket(session),
      basestation_session_wants(session) == BASESTATION_WANT_READ ? kWaitReadable : kWaitWritable,
      0};
  // Only -1 is an error here. When the time runs out with nothing ready the session is stepped all
  // the same, since it is the step that finds the deadline past and reports the timeout.
  EXPECT_NE(waitSockets(&wait, 1, basestation_session_wait_ms(session)), -1);
  return basestation_session_step(session, reply);
}

// Steps until what is under way ends.
int drive(basestation_session* session, basestation_message* reply) {
  // Starts as if a step had just said so, because the calls before it left the session in
  // progress. Success and failure both end the loop, and the caller tells them apart.
  int status = BASESTATION_IN_PROGRESS;
  while (status == BASESTATION_IN_PROGRESS) status = stepOnce(session, reply);
  return status;
}

// The station's side of the tests: a listener on loopback, and what each
// accepted connection receives and sends.
class SessionTest : public ::testing::Test {
 protected:
  // The socket library has to be up before the first socket is made. Port 0 lets the system pick a
  // free port, so its number can be asked for only after the bind, and tests running side by side
  // do not collide.
  void SetUp() override {
    ASSERT_EQ(netStart(), 0);
    listener_ = makeListenSocket();
    ASSERT_NE(listener_, kInvalidSocket);
    SocketAddress* bound = nullptr;
    ASSERT_EQ(makeAddress(bound, "127.0.0.1", 0), 0);
    ASSERT_EQ(bindAndListen(listener_, bound), 0);
    port_ = localPort(listener_);
    ASSERT_EQ(makeAddress(peerRecord_, "127.0.0.1", 0), 0);
  }

  // This runs even after a failed ASSERT. The join comes first because the script uses peer_ and
  // the listener until it ends, and because destroying a thread that is still joinable would end
  // the whole program.
  void TearDown() override {
    if (station_.joinable()) station_.join();
    if (peer_ != kInvalidSocket) closeSocket(peer_);
    closeSocket(listener_);
    netStop();
  }

  // The connection the session made, accepted.
  SocketHandle accept() {
    EXPECT_EQ(waitReadable(listener_, kPatienceMs), 1);
    // Overwrites the handle of an earlier connection without closing it. A test that accepts more
    // than once closes or takes over the previous one itself, as TearDown knows only the latest.
    peer_ = acceptConnection(listener_, peerRecord_);
    EXPECT_NE(peer_, kInvalidSocket);
    return peer_;
  }

  // Connects `session` with the non-blocking calls and accepts it.
  void connect(basestation_session* session) {
    // On loopback a connect may be complete at once or still be under way, so both answers are
    // accepted. The system finishes the handshake on its own while the connection waits in the
    // listener's queue, so accepting before the session is stepped is fine.
    const int started = basestation_session_start_connect(session, "127.0.0.1", port_, 0);
    accept();
    if (started == BASESTATION_IN_PROGRESS) {
      ASSERT_EQ(drive(session, nullptr), BASESTATION_OK);
    } else {
      ASSERT_EQ(started, BASESTATION_OK);
    }
  }

  // One receive of what the session sent, with the data segments it came in
  // (-1 where the platform does not count them).
  std::string receiveRequest(int* segments = nullptr) {
    // Outcomes without bytes come back as words in angle brackets, which no request looks like, so
    // a failed comparison says what happened instead.
    if (waitReadable(peer_, kPatienceMs) != 1) return "<nothing>";
    char buffer[200];
    // One receive is taken to be one request, just as the station takes it. This holds because the
    // session sends a request in one piece and then waits for the reply.
    const int got = receiveCounted(peer_, buffer, sizeof buffer, tally_);
    if (segments != nullptr) *segments = tally_.segments;
    if (got <= 0) return got == 0 ? "<EOF>" : "<ERROR>";
    return std::string(buffer, static_cast<std::size_t>(got));
  }

  void send(const std::string& bytes) {
    ASSERT_EQ(sendBytes(peer_, bytes.data(), static_cast<int>(bytes.size())),
              static_cast<int>(bytes.size()));
  }

  // Plays the station on a thread of its own while the test blocks.
  void play(std::function<void()> script) { station_ = std::thread(std::move(script)); }

  SocketHandle listener_ = kInvalidSocket;
  int port_ = 0;
  SocketAddress* peerRecord_ = nullptr;
  // Shared by the test and its script without a lock. While a script runs it alone uses this
  // handle; the test body keeps to the session, and TearDown joins before it looks.
  SocketHandle peer_ = kInvalidSocket;
  SegmentTally tally_;
  std::thread station_;
};

TEST_F(SessionTest, BlockingCallsGetTheRepliesOverOneConnection) {
  const Session session = newSession();
  // The blocking calls do not return until the reply is there, so the station's half of the talk
  // has to run on another thread.
  play([this] {
    accept();
    EXPECT_EQ(receiveRequest(), kCnxRqWire);
    send(kCnxOkWire);
    EXPECT_EQ(receiveRequest(), kCallWire);
    send(kAcceptedWire);
    // Waits for the session's close further down, which shows that both requests travelled over
    // this one connection and nothing was sent after them.
    EXPECT_EQ(receiveRequest(), "<EOF>");
  });
  ASSERT_EQ(basestation_session_connect(session.get(), "127.0.0.1", port_, 0), BASESTATION_OK);
  // Nagle off: a request is never held back behind an unacknowledged one.
  EXPECT_EQ(noDelaySet(basestation_session_socket(session.get())), 1);
  basestation_message reply{};
  ASSERT_EQ(basestation_session_request(session.get(), &kCnxRq, &reply), BASESTATION_OK);
  EXPECT_STREQ(reply.command, "CNX OK");
  EXPECT_EQ(reply.param2, 6796);
  ASSERT_EQ(basestation_session_request(session.get(), &kCall, &reply), BASESTATION_OK);
  EXPECT_STREQ(reply.command, "ACCEPTED");
  EXPECT_STREQ(reply.argument, "5550001");
  EXPECT_EQ(reply.param1, 3);
  EXPECT_EQ(reply.param2, 12);
  std::size_t replySize = 0;
  // The bytes shown belong to the latest request: the first reply is gone from them.
  EXPECT_EQ(received(session.get(), &replySize), kAcceptedWire);
  EXPECT_EQ(replySize, std::strlen(kAcceptedWire));
  EXPECT_EQ(basestation_session_unasked(session.get()), 0u);
  basestation_session_close(session.get());
  EXPECT_EQ(basestation_session_socket(session.get()), -1);
}

// How the station answers the request under test, after a first exchange
// answered whole when `answeredBefore`.
enum class Act { kSend, kClose, kReset, kSendThenClose };

// One way for the station to answer, and all the session should tell afterwards: the status, the
// bytes it got, how many of them form the reply, how many came unasked and the system's error
// number.
struct OutcomeCase {
  const char* name;
  // The same end of connection means different things. Before any reply the client was turned
  // away, as the station closes a client it has no room for; after a reply the connection was
  // closed or reset.
  bool answeredBefore;
  Act act;
  std::string bytes;  // kSend, kSendThenClose
  int status;
  std::string received;
  std::size_t replySize;
  std::uint64_t unasked;
  int osError;
};

// By its name: gtest would otherwise print the record's bytes, padding
// included, which valgrind rightly calls uninitialised.
void PrintTo(const OutcomeCase& c, std::ostream* os) {
  *os << c.name;
}

// The reply is 8 + 3 + 6 = 17 bytes, and the empty message behind it adds 8 unasked ones. Bytes
// that form no whole reply, cut off or malformed, are still shown as received but have reply size
// 0. A reset leaves the system's error number behind, an orderly close leaves 0.
const OutcomeCase kOutcomes[] = {
    {"whole", false, Act::kSend, kCnxOkWire, BASESTATION_OK, kCnxOkWire, 17, 0, 0},
    {"bytes after the reply", false, Act::kSend, std::string(kCnxOkWire) + "S0I10I10",
     BASESTATION_OK, std::string(kCnxOkWire) + "S0I10I10", 17, 8, 0},
    {"malformed kind", false, Act::kSend, "S6CNX OKX10I46976", BASESTATION_E_MALFORMED_KIND,
     "S6CNX OKX10I46976", 0, 0, 0},
    {"malformed NUL", true, Act::kSend, std::string("S6CNX\0OKI10I46976", 17),
     BASESTATION_E_MALFORMED_NUL, std::string("S6CNX\0OKI10I46976", 17), 0, 0, 0},
    {"closed before the first reply", false, Act::kClose, "", BASESTATION_E_TURNED_AWAY, "", 0, 0,
     0},
    {"reset before the first reply", false, Act::kReset, "", BASESTATION_E_TURNED_AWAY, "", 0, 0,
     kWsaEConnReset},
    {"cut off, then closed, before the first reply", false, Act::kSendThenClose, "S6CNX O",
     BASESTATION_E_TURNED_AWAY, "S6CNX O", 0, 0, 0},
    {"closed after a reply", true, Act::kClose, "", BASESTATION_E_CLOSED, "", 0, 0, 0},
    {"reset after a reply", true, Act::kReset, "", BASESTATION_E_RESET, "", 0, 0, kWsaEConnReset},
    {"cut off, then closed, after a reply", true, Act::kSendThenClose, "S8ACCEPTEDS7555",
     BASESTATION_E_CLOSED, "S8ACCEPTEDS7555", 0, 0, 0},
};

class SessionOutcome : public SessionTest, public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(SessionOutcome, TellsHowTheRequestEnded) {
  const OutcomeCase& c = GetParam();
  if (c.act == Act::kReset && underWine()) {
    GTEST_SKIP() << "Wine's closesocket ignores a zero linger time: no reset";
  }
  const Session session = newSession();
  // The script may still be running when the test body returns, so it captures only what lives
  // until TearDown has joined it: the fixture and the test's parameter, not the session.
  play([this, &c] {
    accept();
    if (c.answeredBefore) {
      EXPECT_EQ(receiveRequest(), kCnxRqWire);
      send(kCnxOkWire);
    }
    // The request is read before the connection is ended: closing a TCP socket with unread data in
    // it can send a reset, and an orderly close would then look like one.
    EXPECT_EQ(receiveRequest(), kCallWire);
    switch (c.act) {
      case Act::kSend:
        send(c.bytes);
        EXPECT_EQ(receiveRequest(), "<EOF>");  // the session hangs up (a failure) or is closed
        break;
      case Act::kSendThenClose:
        send(c.bytes);
        // Clearing peer_ in the same step keeps TearDown from closing the handle a second time,
        // when its number may already belong to another socket.
        closeSocket(std::exchange(peer_, kInvalidSocket));
        break;
      case Act::kClose:
        closeSocket(std::exchange(peer_, kInvalidSocket));
        break;
      case Act::kReset:
        closeWithReset(std::exchange(peer_, kInvalidSocket));
        break;
    }
  });
  ASSERT_EQ(basestation_session_connect(session.get(), "127.0.0.1", port_, 0), BASESTATION_OK);
  basestation_message reply{};
  if (c.answeredBefore) {
    ASSERT_EQ(basestation_session_request(session.get(), &kCnxRq, &reply), BASESTATION_OK);
  }
  // The request is a CALL even where the reply is a CNX OK. The session does not match the reply's
  // name to the request's; any well-formed message counts as the reply.
  EXPECT_EQ(basestation_session_request(session.get(), &kCall, &reply), c.status) << c.name;
  std::size_t replySize = 99;
  EXPECT_EQ(received(session.get(), &replySize), c.received) << c.name;
  EXPECT_EQ(replySize, c.replySize) << c.name;
  EXPECT_EQ(basestation_session_unasked(session.get()), c.unasked) << c.name;
  EXPECT_EQ(basestation_session_os_error(session.get()), c.osError) << c.name;
  // After a failure the connection is gone; after a reply it stays.
  EXPECT_EQ(basestation_session_socket(session.get()) != -1, c.status == BASESTATION_OK) << c.name;
  // The script is still waiting for the connection to end, and TearDown joins it; hanging up here
  // releases it.
  if (c.status == BASESTATION_OK) basestation_session_close(session.get());
}

INSTANTIATE_TEST_SUITE_P(Stations, SessionOutcome, ::testing::ValuesIn(kOutcomes),
                         [](const ::testing::TestParamInfo<OutcomeCase>& info) {
                           std::string name;
                           for (const char* at = info.param.name; *at != '\0'; ++at) {
                             // Googletest takes letters, digits and underscores in a name, so
                             // spaces and commas are dropped: "closed after a reply" becomes
                             // "closedafterareply". The results must stay distinct. The cast is
                             // needed because isalnum is undefined for negative values.
                             if (std::isalnum(static_cast<unsigned char>(*at))) name += *at;
                           }
                           return name;
                         });

TEST_F(SessionTest, ASilentStationTimesOutAfterTheReplyTimeoutAndNotBefore) {
  const Session session = newSession();
  ASSERT_EQ(basestation_session_set_reply_timeout(session.get(), 300), BASESTATION_OK);
  connect(session.get());
  // Taken before the request starts, so the time measured below can only be longer than the
  // session's own wait, and a correct timeout never looks early.
  const Clock::time_point start = Clock::now();
  ASSERT_EQ(basestation_session_start_request(session.get(), &kCnxRq), BASESTATION_IN_PROGRESS);
  // The wait is what remains of the 300 ms, so it can already be a little less but must not be 0
  // so soon.
  const int left = basestation_session_wait_ms(session.get());
  EXPECT_GT(left, 0);
  EXPECT_LE(left, 300);
  EXPECT_EQ(receiveRequest(), kCnxRqWire);
  send("S6CNX");  // a start, never finished
  basestation_message reply{};
  EXPECT_EQ(drive(session.get(), &reply), BASESTATION_E_TIMEOUT);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(300));
  // The unfinished start stays readable after the timeout although the connection itself is gone.
  EXPECT_EQ(received(session.get()), "S6CNX");
  EXPECT_EQ(basestation_session_socket(session.get()), -1);
  EXPECT_EQ(receiveRequest(), "<EOF>");
  // The blocking form, on a new connection, times out the same way.
  ASSERT_EQ(basestation_session_connect(session.get(), "127.0.0.1", port_, 0), BASESTATION_OK);
  // The first connection's handle is closed before accept() overwrites it. The new connection has
  // been waiting in the listener's queue, which is why the blocking connect could succeed without
  // a second thread.
  closeSocket(peer_);
  accept();
  const Clock::time_point again = Clock::now();
  // The 300 ms were set once, before the first connection, and still hold for this one.
  EXPECT_EQ(basestation_session_request(session.get(), &kCnxRq, &reply), BASESTATION_E_TIMEOUT);
  EXPECT_GE(Clock::now() - again, std::chrono::milliseconds(300));
}

TEST_F(SessionTest, AReplyInPiecesIsPutTogetherOverSteps) {
  const Session session = newSession();
  connect(session.get());
  ASSERT_EQ(basestation_session_start_request(session.get(), &kCall), BASESTATION_IN_PROGRESS);
  EXPECT_EQ(basestation_session_wants(session.get()), BASESTATION_WANT_READ);
  int segments = 0;
  ASSERT_EQ(receiveRequest(&segments), kCallWire);
  // Nagle off and one send: the whole request came in one segment.
  if (segments != -1) {
    EXPECT_EQ(segments, 1);
  }
  const std::string reply = kAcceptedWire;
  basestation_message got{};
  // The cuts fall after the bare letter "S", inside the name ("S8ACCEPTE") and exactly between the
  // argument and the first integer, where everything so far is complete but the message is not.
  for (const std::size_t cut : {std::size_t{1}, std::size_t{9}, std::size_t{19}}) {
    // What the session already has tells where the next piece starts, so the pieces sent are bytes
    // 0 to 1, 1 to 9 and 9 to 19.
    const std::string sofar = received(session.get());
    send(reply.substr(sofar.size(), cut - sofar.size()));
    // The step after the piece came takes it and waits for more.
    EXPECT_EQ(stepOnce(session.get(), &got), BASESTATION_IN_PROGRESS) << cut;
    std::size_t replySize = 99;
    EXPECT_EQ(received(session.get(), &replySize), reply.substr(0, cut));
    EXPECT_EQ(replySize, 0u);
  }
  // The last seven bytes, "I13I221", hold both integers.
  send(reply.substr(19));
  ASSERT_EQ(drive(session.get(), &got), BASESTATION_OK);
  EXPECT_STREQ(got.command, "ACCEPTED");
  EXPECT_EQ(got.param2, 12);
  EXPECT_EQ(received(session.get()), reply);
  // With the reply whole the session is idle again: it wants nothing from its socket and has no
  // deadline, so an event loop may leave it out.
  EXPECT_EQ(basestation_session_wants(session.get()), 0);
  EXPECT_EQ(basestation_session_wait_ms(session.get()), -1);
}

TEST_F(SessionTest, BytesWaitingBeforeARequestAreDrainedAndCounted) {
  const Session session = newSession();
  connect(session.get());
  basestation_message reply{};
  ASSERT_EQ(basestation_session_start_request(session.get(), &kCnxRq), BASESTATION_IN_PROGRESS);
  EXPECT_EQ(receiveRequest(), kCnxRqWire);
  // These four bytes and the four sent later make up "S0I10I10", a whole message. If they were
  // kept for the next request, they would be taken as its reply in place of the ACCEPTED.
  send(std::string(kCnxOkWire) + "S0I1");  // four unasked bytes with the reply
  ASSERT_EQ(drive(session.get(), &reply), BASESTATION_OK);
  EXPECT_EQ(basestation_session_unasked(session.get()), 4u);
  send("0I10");  // four more between the requests
  // Starting the request drains what has arrived by then. Without this wait the four bytes could
  // still be on their way, and would land in front of the real reply.
  ASSERT_EQ(waitReadable(basestation_session_socket(session.get()), kPatienceMs), 1);
  ASSERT_EQ(basestation_session_start_request(session.get(), &kCall), BASESTATION_IN_PROGRESS);
  EXPECT_EQ(receiveRequest(), kCallWire);
  send(kAcceptedWire);
  ASSERT_EQ(drive(session.get(), &reply), BASESTATION_OK);
  EXPECT_STREQ(reply.command, "ACCEPTED");
  EXPECT_EQ(received(session.get()), kAcceptedWire);
  // The count runs on over the session's requests: 4 that came with the first reply and 4 drained
  // before the second request.
  EXPECT_EQ(basestation_session_unasked(session.get()), 8u);
}

TEST_F(SessionTest, AnEndWaitingBeforeARequestFailsItUnsent) {
  struct Case {
    bool reset;
    int status;
    int osError;
  };
  for (const Case c :
       {Case{false, BASESTATION_E_CLOSED, 0}, Case{true, BASESTATION_E_RESET, kWsaEConnReset}}) {
    if (c.reset && underWine()) continue;  // Wine's closesocket sends no reset
    const Session session = newSession();
    connect(session.get());
    basestation_message reply{};
    ASSERT_EQ(basestation_session_start_request(session.get(), &kCnxRq), BASESTATION_IN_PROGRESS);
    EXPECT_EQ(receiveRequest(), kCnxRqWire);
    // The first exchange is answered whole so that the end which follows is told as closed or
    // reset, not as being turned away.
    send(kCnxOkWire);
    ASSERT_EQ(drive(session.get(), &reply), BASESTATION_OK);
    if (c.reset) {
      closeWithReset(std::exchange(peer_, kInvalidSocket));
    } else {
      closeSocket(std::exchange(peer_, kInvalidSocket));
    }
    // The end of a connection makes its socket readable too. Waiting for that makes sure the
    // session can see it when the request starts.
    ASSERT_EQ(waitReadable(basestation_session_socket(session.get()), kPatienceMs), 1);
    // The failure comes from the starting call itself, with no step needed, and the connection is
    // given up at once.
    EXPECT_EQ(basestation_session_start_request(session.get(), &kCall), c.status) << c.reset;
    EXPECT_EQ(basestation_session_os_error(session.get()), c.osError) << c.reset;
    EXPECT_EQ(basestation_session_socket(session.get()), -1);
  }
}

TEST_F(SessionTest, NobodyListeningIsRefused) {
  // The port is noted while the listener is still bound to it; once that is closed, a connect to
  // the same number finds nobody.
  const int port = localPort(listener_);
  closeSocket(listener_);
  listener_ = makeListenSocket();  // unbound: TearDown closes it
  const Session session = newSession();
  EXPECT_EQ(basestation_session_connect(session.get(), "127.0.0.1", port, 0),
            BASESTATION_E_REFUSED);
  EXPECT_EQ(basestation_session_os_error(session.get()), kWsaEConnRefused);
  EXPECT_EQ(basestation_session_socket(session.get()), -1);
  // The non-blocking form may learn of the refusal in the first call or in a later step, so
  // whichever status ends the attempt is compared.
  const int started = basestation_session_start_connect(session.get(), "127.0.0.1", port, 0);
  EXPECT_EQ(started == BASESTATION_IN_PROGRESS ? drive(session.get(), nullptr) : started,
            BASESTATION_E_REFUSED);
}

TEST_F(SessionTest, AConnectNobodyAnswersTimesOut) {
  // A listener whose queue of connections nobody accepts is full drops the
  // next handshake unanswered: the connects before it are taken at once,
  // that one times out, and not before its time.
  std::vector<Session> held;
  constexpr int kTimeoutMs = 300;
  // The backlog is a request to the system, which may queue somewhat more than was asked for, so
  // the loop goes on to twice that number before giving up.
  for (int i = 0; i <= 2 * kListenBacklog; ++i) {
    // The sessions are kept alive on purpose: freeing one would hang up its connection, and the
    // queue is meant to stay full.
    held.push_back(newSession());
    const Clock::time_point start = Clock::now();
    const int status =
        basestation_session_connect(held.back().get(), "127.0.0.1", port_, kTimeoutMs);
    if (status == BASESTATION_OK) continue;
    EXPECT_EQ(status, BASESTATION_E_TIMEOUT) << "connect " << i;
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(kTimeoutMs));
    // A timeout any earlier would mean that a connection was dropped while the queue still had
    // room.
    EXPECT_GE(i, kListenBacklog);
    EXPECT_EQ(basestation_session_socket(held.back().get()), -1);
    return;
  }
  ADD_FAILURE() << "every connect was taken";
}

TEST_F(SessionTest, CallsOutOfTurnAreRefusedAndChangeNothing) {
  const Session session = newSession();
  basestation_message reply{};
  // Nothing under way, nothing connected.
  EXPECT_EQ(basestation_session_step(session.get(), &reply), BASESTATION_E_STATE);
  EXPECT_EQ(basestation_session_start_request(session.get(), &kCnxRq), BASESTATION_E_STATE);
  EXPECT_EQ(basestation_session_request(session.get(), &kCnxRq, &reply), BASESTATION_E_STATE);
  EXPECT_EQ(basestation_session_socket(session.get()), -1);
  EXPECT_EQ(basestation_session_wants(session.get()), 0);
  EXPECT_EQ(basestation_session_wait_ms(session.get()), -1);
  // While connecting.
  const int started = basestation_session_start_connect(session.get(), "127.0.0.1", port_, 0);
  accept();
  // These checks need a connect that is still under way, and are passed over when loopback
  // completed it at once.
  if (started == BASESTATION_IN_PROGRESS) {
    EXPECT_EQ(basestation_session_wants(session.get()), BASESTATION_WANT_WRITE);
    EXPECT_EQ(basestation_session_start_request(session.get(), &kCnxRq), BASESTATION_E_STATE);
    ASSERT_EQ(drive(session.get(), nullptr), BASESTATION_OK);
  }
  // Connected and idle: nothing to step.
  EXPECT_EQ(basestation_session_step(session.get(), &reply), BASESTATION_E_STATE);
  // While a request is under way.
  ASSERT_EQ(basestation_session_start_request(session.get(), &kCnxRq), BASESTATION_IN_PROGRESS);
  // The refusal must not disturb the request already sent: its reply still arrives below as a CNX
  // OK.
  EXPECT_EQ(basestation_session_start_request(session.get(), &kCall), BASESTATION_E_STATE);
  EXPECT_EQ(receiveRequest(), kCnxRqWire);  // the second was never sent
  send(kCnxOkWire);
  ASSERT_EQ(drive(session.get(), &reply), BASESTATION_OK);
  EXPECT_STREQ(reply.command, "CNX OK");
  EXPECT_EQ(basestation_session_step(session.get(), &reply), BASESTATION_E_STATE);
}

TEST_F(SessionTest, InvalidArgumentsAreRefused) {
  const Session session = newSession();
  basestation_message reply{};
  basestation_message unterminated = kCnxRq;
  std::memset(unterminated.command, 'A', sizeof unterminated.command);
  EXPECT_EQ(basestation_session_new(nullptr), BASESTATION_E_INVALID);
  EXPECT_EQ(basestation_session_set_reply_timeout(session.get(), -1), BASESTATION_E_INVALID);
  EXPECT_EQ(basestation_session_set_reply_timeout(nullptr, 10), BASESTATION_E_INVALID);
  EXPECT_EQ(basestation_session_connect(nullptr, "127.0.0.1", port_, 0), BASESTATION_E_INVALID);
  EXPECT_EQ(basestation_session_connect(session.get(), nullptr, port_, 0), BASESTATION_E_INVALID);
  // The two numbers just outside the valid ports, 1 to 65535.
  for (const int port : {0, 65536}) {
    EXPECT_EQ(basestation_session_connect(session.get(), "127.0.0.1", port, 0),
              BASESTATION_E_INVALID)
        << port;
  }
  EXPECT_EQ(basestation_session_connect(session.get(), "127.0.0.1", port_, -1),
            BASESTATION_E_INVALID);
  // The request checks come after a connection is made. On an unconnected session a refusal could
  // be due to the state alone and would say nothing about the argument.
  connect(session.get());
  EXPECT_EQ(basestation_session_request(session.get(), nullptr, &reply), BASESTATION_E_INVALID);
  EXPECT_EQ(basestation_session_start_request(session.get(), &unterminated), BASESTATION_E_INVALID);
  EXPECT_EQ(basestation_session_step(nullptr, &reply), BASESTATION_E_INVALID);
  // Still connected and idle: the refusals changed nothing.
  EXPECT_NE(basestation_session_socket(session.get()), -1);
  EXPECT_EQ(basestation_session_wants(session.get()), 0);
  basestation_session_free(nullptr);
}

TEST_F(SessionTest, SessionsOnThreadsShareNothing) {
  // Each thread's session talks to its own station connection; the station
  // answers each request with its call's own integers.
  constexpr int kThreads = 4;
  constexpr int kCalls = 20;
  std::thread threads[kThreads];
  // One counter per thread: each thread writes its own, and the test reads them after joining, so
  // no lock is needed.
  int failures[kThreads] = {};
  for (int t = 0; t < kThreads; ++t) {
    threads[t] = std::thread([this, t, &failures] {
      const Session session = newSession();
      if (basestation_session_connect(session.get(), "127.0.0.1", port_, 0) != BASESTATION_OK) {
        ++failures[t];
        return;
      }
      for (int call = 1; call <= kCalls; ++call) {
        // The thread's number and the call's number travel in the request and come back in the
        // reply, so a reply that reached the wrong session or the wrong call is noticed.
        const basestation_message request = message(BASESTATION_CALL, "5550001", t, call);
        basestation_message reply{};
        if (basestation_session_request(session.get(), &request, &reply) != BASESTATION_OK ||
            reply.param1 != t || reply.param2 != call) {
          ++failures[t];
        }
      }
    });
  }
  SocketHandle peers[kThreads];
  for (SocketHandle& peer : peers) {
    peer = accept();
    // The array owns these handles and closes them below; left in peer_, the last would be closed
    // again by TearDown. Connections arrive in any order, so peers[0] need not belong to thread 0.
    peer_ = kInvalidSocket;
  }
  // Serves until every call is answered (a thread done hangs up); a
  // failure closes the connections, which ends every thread's wait.
  const auto serve = [&] {
    bool done[kThreads] = {};
    for (int served = 0; served < kThreads * kCalls;) {
      SocketWait waits[kThreads];
      // A connection that has hung up keeps its place with nothing to wait for, so the index stays
      // the same in waits, peers and done.
      for (int t = 0; t < kThreads; ++t) waits[t] = {peers[t], done[t] ? 0 : kWaitReadable, 0};
      if (waitSockets(waits, kThreads, kPatienceMs) <= 0) return false;
      for (int t = 0; t < kThreads; ++t) {
        if (waits[t].ready == 0) continue;
        char buffer[100];
        // One receive holds one request, because a thread sends its next call only after the reply
        // to the one before.
        const int got = receiveInto(peers[t], buffer, sizeof buffer);
        if (got == 0) {
          done[t] = true;
          continue;
        }
        basestation_message answer{};
        if (got < 0 || basestation_decode(buffer, static_cast<std::size_t>(got), &answer,
                                          nullptr) != BASESTATION_OK) {
          return false;
        }
        // Only the name changes. The number and both integers go back as they came, and ACCEPTED
        // carries the same fields as CALL.
        std::strcpy(answer.command, BASESTATION_ACCEPTED);
        char wire[BASESTATION_WIRE_MAX];
        std::size_t length = 0;
        if (basestation_encode(&answer, wire, sizeof wire, &length) != BASESTATION_OK ||
            sendBytes(peers[t], wire, static_cast<int>(length)) != static_cast<int>(length)) {
          return false;
        }
        ++served;
      }
    }
    return true;
  };
  // An EXPECT, so that a failure does not leave the test before the threads are joined: destroying
  // a running std::thread ends the program.
  EXPECT_TRUE(serve());
  for (SocketHandle peer : peers) closeSocket(peer);
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
}

}  // namespace
}  // namespace basestation

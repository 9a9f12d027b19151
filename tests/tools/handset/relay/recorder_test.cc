// Recordings: every line the recorder writes must read back, through the
// script grammar, as the very bytes of the session; words where they can,
// raw where they cannot. Then a client's recording file as the relay keeps
// it, and the summaries the relay ends with.
#include "tools/handset/relay/recorder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "protocol/message.h"
#include "protocol/station_constants.h"
#include "tools/handset/cli/script.h"
#include "tools/handset/relay/client_recording.h"
#include "tools/handset/relay/relay_summary.h"
#include "tools/handset/serve/station_script.h"
#include "tools/handset/wire/wire_text.h"

namespace basestation {
namespace {

using namespace std::string_literals;

TEST(Recorder, RequestWordsReadBackAsTheSameBytes) {
  const std::pair<std::string, std::string> cases[] = {
      {"S6CNX RQI10", "cnx 0"},
      {"S6CNX RQI2./", "cnx -12"},
      {"S4CALLS75550001I13I221", "call 5550001 3 12"},
      {"S9DECONN RQI10I10", "send 'DECONN RQ' 0 0"},
      {"S3ENDS75550001I11I12", "send END 5550001 1 2"},
      {"S4DIALI10I10", "send DIAL 0 0"},
      // Bytes the words cannot give: raw, blanks and quotes escaped.
      {"S6CNX RQI10S6CNX RQI10", "raw S6CNX\\x20RQI10S6CNX\\x20RQI10"},
      {"X6CNX RQI10", "raw X6CNX\\x20RQI10"},
      {"S4CALLS75550001I10", "raw S4CALLS75550001I10"},
      {"S4CALLS4a'b\"I10I10", "raw S4CALLS4a\\x27b\\x22I10I10"},
      {"S4CALLS4a\\bcI10I10"s, "raw S4CALLS4a\\\\bcI10I10"},
      {"S2A\0I10I10"s, "raw S2A\\0I10I10"},
      {"S4CALLS0I10I10", "raw S4CALLS0I10I10"},  // an empty number: no word for it
      {"S0I10I10", "send '' 0 0"},
      {"S6CNX RQI1x", "raw S6CNX\\x20RQI1x"},
  };
  for (const auto& [wire, words] : cases) {
    EXPECT_EQ(requestWords(wire), words) << wire;
    const ScriptLine line = readScriptLine(requestWords(wire));
    ASSERT_EQ(line.kind, ScriptLineKind::kRequest) << words << ": " << line.error;
    EXPECT_EQ(line.request.wire, wire) << words;
  }
}

TEST(Recorder, ReplyWordsMatchOnlyThatReply) {
  const std::pair<std::string, std::string> cases[] = {
      {"S6CNX OKI10I46976", "CNX OK 0 6796"},
      {"S8ACCEPTEDS75550001I13I221", "ACCEPTED 5550001 3 12"},
      {"S0I10I10", "(empty) 0 0"},
      {"S4BUSYS75550002I2./I20/", "BUSY 5550002 -12 -10"},
      // Not as the encoder writes it: raw.
      {"S0I10I10S0I10I10", "raw S0I10I10S0I10I10"},
      {"S6CNX OKI10I46976 ", "raw S6CNX\\x20OKI10I46976\\x20"},
      {"S0I200I10", "raw S0I200I10"},
      {"S4BUSYS0I10I10", "raw S4BUSYS0I10I10"},  // no word for an empty argument
      {"S7(empty)I10I10", "raw S7(empty)I10I10"},
  };
  for (const auto& [wire, words] : cases) {
    EXPECT_EQ(replyWords(wire), words) << wire;
    const ScriptLine line = readScriptLine("cnx => " + replyWords(wire));
    ASSERT_EQ(line.kind, ScriptLineKind::kRequest) << words << ": " << line.error;
    ASSERT_TRUE(line.request.expected);
    EXPECT_TRUE(matchesReply(*line.request.expected, decodeMessage(wire), wire)) << words;
  }
}

// Who did what in a session: 'c' the client sent, 's' the station sent,
// 'x' the client closed its connection.
struct Event {
  char side;
  std::string bytes;
};

// The recording of `events` after its header line, the session ended.
std::string recorded(const std::vector<Event>& events) {
  SessionRecording recording("h");
  std::string text;
  for (const Event& event : events) {
    if (event.side == 'c') recording.request(event.bytes);
    if (event.side == 's') recording.reply(event.bytes);
    if (event.side == 'x') recording.clientClosed();
    if (event.side == 'h') recording.leftHeld();
    text += recording.take();
  }
  recording.end();
  text += recording.take();
  EXPECT_EQ(text.rfind("# h\n", 0), 0u) << text;
  return text.substr(4);
}

// Each reply goes with what the station read for it: everything the client
// sent since the previous reply, at most 100 bytes.
TEST(Recorder, EachReplyGoesWithWhatTheStationRead) {
  struct Case {
    const char* what;
    std::vector<Event> events;
    std::string script;
  };
  const Case cases[] = {
      {"one request a reply, a reply in two receives",
       {{'c', "S6CNX RQI10"}, {'s', "S6CNX OKI1"}, {'s', "0I46976"}},
       "cnx 0 => CNX OK 0 6796\n"},
      {"a CALL split in two, both pieces before the station's turn: one request",
       {{'c', "S4C"},
        {'c', "ALLS75550001I13I221"},
        {'s', "S8ACCEPTEDS75550001I13I221"},
        {'c', "S4CALLS75550002I13I221"},
        {'s', "S4BUSYS75550002I13I221"}},
       "call 5550001 3 12 => ACCEPTED 5550001 3 12\n"
       "call 5550002 3 12 => BUSY 5550002 3 12\n"},
      {"a CALL split in two, the turn between the pieces: two requests",
       {{'c', "S4C"}, {'s', "S0I10I10"}, {'c', "ALLS75550001I13I221"}, {'s', "S0I10I10"}},
       "raw S4C => (empty) 0 0\nraw ALLS75550001I13I221 => (empty) 0 0\n"},
      {"a CALL behind a CNX RQ, dropped by the station; its reply after the close is a comment",
       {{'c', "S6CNX RQI11"},
        {'c', "S4CALLS75550001I13I221"},
        {'s', "S6CNX OKI10I46976"},
        {'x', ""},
        {'s', "S0I10I10"}},
       "raw S6CNX\\x20RQI11S4CALLS75550001I13I221 => CNX OK 0 6796\n"
       "# after the client closed, the station sent: raw S0I10I10\n"},
      {"a reply that never makes a message ends at the next request",
       {{'c', "S6CNX RQI11"},
        {'s', "hello"},
        {'c', "S6CNX RQI11"},
        {'s', "S6CNX OKI10I46976"},
        {'c', "S6CNX RQI11"},
        {'s', "S6CNX OKI10I46976"}},
       "cnx 1 => raw hello\ncnx 1 => CNX OK 0 6796\ncnx 1 => CNX OK 0 6796\n"},
      {"a cut reply the same",
       {{'c', "S4CALLS75550001I10I10"},
        {'s', "S8ACCEPTEDS7555"},
        {'c', "S6CNX RQI11"},
        {'s', "S6CNX OKI10I46976"}},
       "call 5550001 0 0 => raw S8ACCEPTEDS7555\ncnx 1 => CNX OK 0 6796\n"},
      {"a receive of 150 bytes: 100 read on one turn, 50 on the next",
       {{'c', std::string(150, 'x')}, {'s', "S0I10I10"}, {'s', "S0I10I10"}},
       "raw " + std::string(100, 'x') + " => (empty) 0 0\nraw " + std::string(50, 'x') +
           " => (empty) 0 0\n"},
      {"a half-closed client answered at each turn: unasked",
       {{'c', "S6CNX RQI10"}, {'s', "S6CNX OKI10I46976"}, {'s', "S0I10I10"}},
       "cnx 0 => CNX OK 0 6796\n# then, unasked: raw S0I10I10\n"},
      {"two replies in one receive after the close",
       {{'x', ""}, {'s', "S0I10I10S0I10I10"}},
       "# after the client closed, the station sent: raw S0I10I10S0I10I10\n"},
      {"no reply before the end: a comment, in requests of at most 100 bytes",
       {{'c', "S9DECONN RQI10I10"}, {'c', std::string(101, 'y')}},
       "# no reply came before the session ended: raw S9DECONN\\x20RQI10I10" +
           std::string(83, 'y') +
           "\n# no reply came before the session ended: raw yyyyyyyyyyyyyyyyyy\n"},
      {"a client that left while held for the station: its request never forwarded",
       {{'c', "S6CNX RQI11"}, {'x', ""}, {'h', ""}},
       "# never forwarded, the client left while held for the station: cnx 1\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(recorded(c.events), c.script) << c.what;
}

// Nothing but comments may run long, and a long run of unasked replies (a
// flood, a client half-closed for minutes) is shown in part and counted, so
// the recording stays small whatever the traffic.
TEST(Recorder, LinesStayShortAndFloodsAreCounted) {
  SessionRecording recording("h");
  std::size_t written = recording.take().size();
  const std::string worst(kRequestBufferSize, '\x80');
  recording.request(worst + worst);
  recording.reply(std::string(kMaxWireSize + 50, '\x80'));  // never a message
  recording.reply("S0I10I10");
  const std::string flood(16 * 1024, 'S');
  for (int i = 0; i < 10000; ++i) {
    recording.reply(flood);
    written += recording.take().size();
  }
  recording.end();
  const std::string tail = recording.take();
  written += tail.size();
  EXPECT_LT(written, 16 * 1024u);
  EXPECT_NE(tail.find(" bytes more, not shown\n"), std::string::npos) << tail;
}

TEST(Recorder, NoLineButACommentIsLongerThanAScriptLine) {
  SessionRecording recording("h");
  const std::string worst(kRequestBufferSize, '\x80');
  recording.request(worst + worst + worst);
  recording.reply(std::string(kMaxWireSize + 50, '\x80'));
  recording.reply(std::string(kMaxWireSize, '\x81'));
  recording.request("S6CNX RQI10");
  recording.end();
  const std::string script = recording.take();
  std::size_t start = 0;
  int lines = 0;
  while (start < script.size()) {
    const std::size_t end = script.find('\n', start);
    const std::string line = script.substr(start, end - start);
    if (line[0] != '#') {
      ++lines;
      EXPECT_LE(line.size(), 1024u) << line;
      EXPECT_EQ(readScriptLine(line).kind, ScriptLineKind::kRequest) << line;
    }
    start = end + 1;
  }
  EXPECT_EQ(lines, 3) << script;
}

// handset serve plays a recording from the station's side: each request line
// expects the recorded request's bytes and sends the recorded reply's bytes,
// words or raw; the comments are played by neither side.
TEST(Recorder, ASessionReplaysFromTheStationSideAsTheSameBytes) {
  const std::pair<std::string, std::string> turns[] = {
      {"S6CNX RQI10", "S6CNX OKI10I46976"},
      {"S4CALLS75550001I13I221", "S8ACCEPTEDS75550001I13I221"},
      {"S4CALLS75550002I1/I10", "S4BUSYS75550002I1/I10"},
      {"S9DECONN RQI10I10", "S0I10I10"},
      {"S4CALLS4a'b\"I10I10", "S4BUSYS4a'b\"I10I10"},
      {"S2A\0I10I10"s, "S0I10I10S0I10I10"},  // two replies in one receive
      {"X6CNX RQI10", "S6CNX OKI10I46976 "},
      {"S4CALLS0I10I10", "S4BUSYS0I10I10"},
      {"S6CNX RQI10", "S0I200I10"},
      {"S6CNX RQI10", "S7(empty)I10I10"},
      {"S6CNX RQI10", "S4BUSYS75550002I2./I20/"},
  };
  SessionRecording recording("client 1");
  for (const auto& [request, reply] : turns) {
    recording.request(request);
    recording.reply(reply);
  }
  recording.reply("S0I10I10");             // unasked: a comment
  recording.request("S9DECONN RQI10I10");  // no reply came: a comment
  recording.end();
  const std::string script = recording.take();

  using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;
  File in(std::tmpfile(), std::fclose);
  File err(std::tmpfile(), std::fclose);
  std::fwrite(script.data(), 1, script.size(), in.get());
  std::rewind(in.get());
  const std::optional<std::vector<ServeStep>> steps =
      readStationScript(in.get(), "recorded", err.get());
  ASSERT_TRUE(steps) << script;
  ASSERT_EQ(steps->size(), std::size(turns)) << script;
  for (std::size_t i = 0; i < steps->size(); ++i) {
    const ServeStep& step = (*steps)[i];
    EXPECT_EQ(step.line, static_cast<int>(i) + 2) << script;
    EXPECT_FALSE(step.anyRequest);
    EXPECT_EQ(step.request, turns[i].first) << step.words;
    ASSERT_TRUE(step.reply) << step.words;
    EXPECT_EQ(*step.reply, turns[i].second) << step.words;
    EXPECT_EQ(step.end, TurnEnd::kReply);
  }
}

// A turn the relay answered for the station (--replace-reply) is recorded as
// the client got it, with the relay's note before it; a close or reset in
// place of the reply as serve's directive. Served back, it plays the same.
TEST(Recorder, ATurnTheRelayAnsweredPlaysBackThroughServe) {
  const struct {
    std::string directive;  // empty: the relay's reply reached the client
    TurnEnd end;
  } cases[] = {{"", TurnEnd::kReply}, {"close", TurnEnd::kClose}, {"reset", TurnEnd::kReset}};
  for (const auto& c : cases) {
    SessionRecording recording("client 1");
    recording.request("S6CNX RQI10");
    recording.reply("S6CNX OKI10I46976");
    recording.request("S4CALLS75550001I10I10");
    recording.answered("the relay wrote it", c.directive);
    if (c.directive.empty()) recording.reply("S7UNREACHS75550001I10I10");
    recording.end();
    const std::string script = recording.take();
    const std::string expected = "# client 1\ncnx 0 => CNX OK 0 6796\n# the relay wrote it\n" +
                                 (c.directive.empty() ? "call 5550001 0 0 => UNREACH 5550001 0 0\n"
                                                      : c.directive + "\ncall 5550001 0 0\n");
    EXPECT_EQ(script, expected);

    StationScriptReader reader;
    int number = 0;
    std::string error;
    for (const std::string_view line : splitLines(script)) {
      ASSERT_TRUE(reader.add(line, ++number, error)) << number << ": " << error;
    }
    ASSERT_TRUE(reader.finish(number, error)) << error;
    ASSERT_EQ(reader.steps().size(), 2U) << script;
    const ServeStep& answered = reader.steps()[1];
    EXPECT_EQ(answered.request, "S4CALLS75550001I10I10");
    EXPECT_EQ(answered.end, c.end) << script;
    if (c.directive.empty()) {
      ASSERT_TRUE(answered.reply);
      EXPECT_EQ(*answered.reply, "S7UNREACHS75550001I10I10");
    }
  }
}

TEST(Recorder, EachClientHasItsOwnFile) {
  const std::tuple<std::string, int, std::string> cases[] = {
      {"session.txt", 1, "session.txt"},
      {"session.txt", 2, "session.2.txt"},
      {"out/session.txt", 12, "out/session.12.txt"},
      {"session", 3, "session.3"},
      {"dir.d/session", 2, "dir.d/session.2"},
      {".hidden", 2, ".hidden.2"},
  };
  for (const auto& [path, client, expected] : cases) {
    EXPECT_EQ(recordingPath(path, client), expected) << path << " " << client;
  }
}

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// What was written to `file`, from its start.
std::string contents(std::FILE* file) {
  std::rewind(file);
  std::string text;
  char buffer[4096];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
    text.append(buffer, got);
  }
  return text;
}

// The live lines of `text` without their times: "client 3: recorded in ...".
std::vector<std::string> untimedLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line.substr(line.find(' ') + 1));
  return lines;
}

// How one recorded turn of client `client` to `path` went: what each call
// gave, and what the relay showed and told.
struct RecordedTurn {
  bool opened, requested, replied, closed;
  std::string out, err;
};

RecordedTurn recordTurn(int client, const std::string& path, const std::string& request,
                        const std::string& reply) {
  File out(std::tmpfile(), std::fclose);
  File err(std::tmpfile(), std::fclose);
  RecordedTurn turn{};
  {
    LiveView view(false, out.get(), err.get());
    ClientRecording recording(client, path, view);
    turn.opened = recording.open("127.0.0.1:1810");
    turn.requested = recording.request(request);
    turn.replied = recording.reply(reply);
    recording.clientClosed();
    turn.closed = recording.close();
  }
  turn.out = contents(out.get());
  turn.err = contents(err.get());
  return turn;
}

// A client's recording goes to its file as it comes and replays as the
// session; the relay says where it went once it is closed.
TEST(Recorder, AClientsRecordingIsWrittenAndSaidWhereOnceClosed) {
  const std::string path = ::testing::TempDir() + "relay_recording.3.txt";
  const RecordedTurn turn =
      recordTurn(3, path, "S4CALLS75550001I13I221", "S8ACCEPTEDS75550001I13I221");
  EXPECT_TRUE(turn.opened && turn.requested && turn.replied && turn.closed);
  EXPECT_EQ(untimedLines(turn.out),
            std::vector<std::string>{"client 3: recorded in " + basestation::quoted(path)});
  EXPECT_EQ(turn.err, "");
  File script(std::fopen(path.c_str(), "rb"), std::fclose);
  ASSERT_TRUE(script);
  File err(std::tmpfile(), std::fclose);
  const std::optional<std::vector<ServeStep>> steps =
      readStationScript(script.get(), "recorded", err.get());
  ASSERT_TRUE(steps) << contents(err.get());
  ASSERT_EQ(steps->size(), 1U);
  EXPECT_EQ(steps->front().request, "S4CALLS75550001I13I221");
  EXPECT_EQ(steps->front().reply, "S8ACCEPTEDS75550001I13I221");
  std::remove(path.c_str());
}

// A recording that cannot be made is told once, with its path; the
// session's later turns record nothing and fail nothing more.
TEST(Recorder, ARecordingThatCannotBeMadeIsToldOnce) {
  const std::string path = ::testing::TempDir() + "no/such/folder/session.2.txt";
  const RecordedTurn turn = recordTurn(2, path, "S6CNX RQI10", "S6CNX OKI10I46976");
  EXPECT_FALSE(turn.opened);
  EXPECT_TRUE(turn.requested && turn.replied && turn.closed);
  EXPECT_EQ(turn.out, "");
  // The path as messages quote it: a Windows temporary folder has backslashes.
  const std::string start =
      "handset relay: client 2: cannot write the recording " + basestation::quoted(path) + ": ";
  EXPECT_EQ(turn.err.compare(0, start.size(), start), 0) << turn.err;
  EXPECT_EQ(turn.err.find('\n'), turn.err.size() - 1) << turn.err;
}

// The summaries come in client order, whichever session ended first; only
// notes make them say the run had any.
TEST(Recorder, SummariesComeInClientOrderWithTheirNotesCounted) {
  const struct {
    std::vector<ClientSummary> summaries;
    bool notes;
    std::vector<std::string> lines;
  } cases[] = {
      {{{3, 1, 0, 0, "relay ended", {{"split", 1}, {"pipelined", 2}}},
        {1, 2, 2, 0, "client closed", {}}},
       true,
       {"client 1: summary 2 requests, 2 replies, ended: client closed; no notes",
        "client 3: summary 1 requests, 0 replies, ended: relay ended; notes: pipelined 2, "
        "split 1"}},
      {{{2, 0, 0, 0, "station unreachable", {}}},
       false,
       {"client 2: summary 0 requests, 0 replies, ended: station unreachable; no notes"}},
      // Replies --replace-reply wrote are no notes of the client's.
      {{{1, 3, 3, 2, "client closed", {}}},
       false,
       {"client 1: summary 3 requests, 3 replies (2 written by the relay), ended: client closed; "
        "no notes"}},
  };
  for (const auto& c : cases) {
    File out(std::tmpfile(), std::fclose);
    File err(std::tmpfile(), std::fclose);
    {
      LiveView view(false, out.get(), err.get());
      EXPECT_EQ(emitSummaries(c.summaries, view), c.notes);
    }
    EXPECT_EQ(untimedLines(contents(out.get())), c.lines);
  }
}

}  // namespace
}  // namespace basestation

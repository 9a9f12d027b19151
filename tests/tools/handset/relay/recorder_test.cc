// Recordings: every line the recorder writes must read back, through the
// script grammar, as the very bytes of the session; words where they can,
// raw where they cannot.
#include "tools/handset/relay/recorder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "protocol/message.h"
#include "tools/handset/cli/script.h"
#include "tools/handset/serve/station_script.h"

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

TEST(Recorder, ASessionBecomesAScriptWithEachReplyAtItsRequest) {
  SessionRecording recording;
  recording.request("S6CNX RQI10");
  recording.reply("S6CNX OKI1");  // a reply in two receives
  recording.reply("0I46976");
  // Two requests before their replies: each reply goes to its own request.
  recording.request("S4CALLS75550001I10I10");
  recording.request("S4CALLS75550002I10I10");
  recording.reply("S8ACCEPTEDS75550001I10I10");
  recording.reply("S4BUSYS75550002I10I10");
  recording.request(std::string(101, 'x'));
  recording.reply("S0I10I10");
  recording.request("S9DECONN RQI10I10");  // the client left before its reply
  SessionRecording answeredTwice;
  answeredTwice.request("S6CNX RQI10");
  answeredTwice.reply("S6CNX OKI10I46976");
  answeredTwice.reply("S0I10I10");  // the station answers a closed connection
  EXPECT_EQ(answeredTwice.script("c"),
            "# c\n"
            "cnx 0 => CNX OK 0 6796\n"
            "# then, unasked: raw S0I10I10\n");
  EXPECT_EQ(recording.script("client 1"),
            "# client 1\n"
            "cnx 0 => CNX OK 0 6796\n"
            "call 5550001 0 0 => ACCEPTED 5550001 0 0\n"
            "call 5550002 0 0 => BUSY 5550002 0 0\n"
            "# not replayable, 101 bytes in one receive (a script request sends at most 100): "
            "raw " +
                std::string(101, 'x') +
                "\n"
                "# no reply came before the session ended: send 'DECONN RQ' 0 0\n");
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
  SessionRecording recording;
  for (const auto& [request, reply] : turns) {
    recording.request(request);
    recording.reply(reply);
  }
  recording.reply("S0I10I10");  // unasked: a comment
  recording.request(std::string(101, 'x'));
  recording.reply("S0I10I10");
  recording.request("S9DECONN RQI10I10");  // no reply came: a comment
  const std::string script = recording.script("client 1");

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

}  // namespace
}  // namespace basestation

// The station's side of a script: what each line and directive gives, and
// every line that cannot be played refused with its number before serving.
#include "tools/handset/serve/station_script.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "protocol/message.h"

namespace basestation {
namespace {

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// A temporary file that is closed by the pointer's deleter and removed with that. The rewind lets
// the reader start at the first byte, and C requires such a move between writing to a stream and
// reading from it.
File fileWith(const std::string& text) {
  File file(std::tmpfile(), std::fclose);
  std::fwrite(text.data(), 1, text.size(), file.get());
  std::rewind(file.get());
  return file;
}

std::string readAll(std::FILE* file) {
  // Writing left the position at the end of the text, where there would be nothing to read.
  std::rewind(file);
  std::string text;
  // An int and not a char, so that EOF stays different from the byte 0xFF.
  int c;
  while ((c = std::fgetc(file)) != EOF) text += static_cast<char>(c);
  return text;
}

struct Read {
  // Empty when the script was refused; errors then says why.
  std::optional<std::vector<ServeStep>> steps;
  std::string errors;
};

Read readScript(const std::string& text) {
  File in = fileWith(text);
  File err(std::tmpfile(), std::fclose);
  Read read;
  // The "s" is the name that the messages give the script, as in "handset: s:2:".
  read.steps = readStationScript(in.get(), "s", err.get());
  read.errors = readAll(err.get());
  return read;
}

// Nine lines give seven steps: the comment and the blank line make none but are still counted, so
// the steps carry the numbers 2 and 4 to 9.
TEST(StationScript, RequestLinesGiveTheRequestAndTheReplyBytes) {
  const Read read = readScript(
      "# comment\n"
      "cnx => CNX OK 0 6796\n"
      "\n"
      "call 5550001 1 2 => UNREACH 5550001\n"
      "send END 5550001 0 => END 5550001 0 0\r\n"
      "raw S4CA => raw S4CA\\x20LL\n"
      "call 5550002\n"
      "any => (empty)\n"
      "cnx => raw S4CALL\\x00\n");
  ASSERT_TRUE(read.steps) << read.errors;
  const std::vector<ServeStep>& steps = *read.steps;
  // Stops here on a wrong count, since the loop below uses the same index for steps and want.
  ASSERT_EQ(steps.size(), 7U);
  struct Want {
    int line;
    bool any;
    std::string request;
    std::optional<std::string> reply;
    bool raw;
  };
  using namespace std::string_literals;
  // Numbers left out become 0, so UNREACH 5550001 ends in I10I10, and the \r before a newline is
  // dropped. A line without => leaves the reply unset, which is not the same as (empty): that is a
  // whole message whose string has length 0. The last reply needs the s suffix to keep its NUL: 7
  // characters, where a plain literal would give 6.
  const Want want[] = {
      {2, false, "S6CNX RQI10", "S6CNX OKI10I46976", false},
      {4, false, "S4CALLS75550001I11I12", "S7UNREACHS75550001I10I10", false},
      {5, false, "S3ENDS75550001I10I10", "S3ENDS75550001I10I10", false},
      {6, false, "S4CA", "S4CA LL", true},
      {7, false, "S4CALLS75550002I10I10", std::nullopt, false},
      {8, true, "", "S0I10I10", false},
      {9, false, "S6CNX RQI10", "S4CALL\0"s, true},
  };
  for (std::size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(steps[i].line, want[i].line);
    EXPECT_EQ(steps[i].anyRequest, want[i].any);
    EXPECT_EQ(steps[i].request, want[i].request);
    EXPECT_EQ(steps[i].reply, want[i].reply);
    EXPECT_EQ(steps[i].rawReply, want[i].raw);
    // No directive stands before these lines, so each step has the defaults: a reply, in one
    // piece, without delay.
    EXPECT_EQ(steps[i].end, TurnEnd::kReply);
    EXPECT_EQ(steps[i].pieces, 1);
    EXPECT_EQ(steps[i].delaySeconds, 0);
  }
}

TEST(StationScript, DirectivesBelongToTheNextRequestLine) {
  const Read read = readScript(
      "wait 2.5\n"
      "pieces 3\n"
      "cnx\n"
      "silent\n"
      "call 5550001\n"
      "half-close\n"
      "any\n"
      "any\n"
      "wait 0.25\n"
      "# between\n"
      "reset\n"
      "any\n");
  ASSERT_TRUE(read.steps) << read.errors;
  const std::vector<ServeStep>& steps = *read.steps;
  ASSERT_EQ(steps.size(), 5U);
  EXPECT_EQ(steps[0].line, 3);
  EXPECT_EQ(steps[0].delaySeconds, 2.5);
  EXPECT_EQ(steps[0].pieces, 3);
  EXPECT_EQ(steps[0].end, TurnEnd::kReply);
  EXPECT_EQ(steps[1].end, TurnEnd::kSilent);
  EXPECT_EQ(steps[1].delaySeconds, 0);
  EXPECT_EQ(steps[1].pieces, 1);
  EXPECT_EQ(steps[2].end, TurnEnd::kHalfClose);
  EXPECT_EQ(steps[3].end, TurnEnd::kReply);
  EXPECT_EQ(steps[4].end, TurnEnd::kReset);
  EXPECT_EQ(steps[4].delaySeconds, 0.25);
  EXPECT_EQ(steps[4].line, 12);
}

TEST(StationScript, RefusesWhatCannotBePlayedWithTheLineNumber) {
  struct Case {
    std::string script;
    std::string error;  // the whole first line written
  };
  const Case cases[] = {
      {"cnx\nhello\n",
       "handset: s:2: unknown request 'hello' (a line starts with cnx, call, send, raw or any, or "
       "is one directive: wait, silent, close, reset, half-close, pieces, expect-close or "
       "connection)\n"},
      {"call\n", "handset: s:1: call: NUMBER is missing\n"},
      {"cnx => NOPE 1 2 3\n", "handset: s:1: unexpected '3' after the expected PARAM2\n"},
      {"cnx => raw\n",
       "handset: s:1: raw: give the reply's bytes as one word of escapes (\\x20 for a blank)\n"},
      {"cnx => raw a\\q\n",
       "handset: s:1: raw: bad escape '\\\\q' at offset 1 (use \\0, \\xHH or \\\\)\n"},
      {"wait\ncnx\n", "handset: s:1: wait takes one number (wait 2.5)\n"},
      {"wait -1\ncnx\n", "handset: s:1: wait: '-1' is not a number of seconds from 0 to 3600\n"},
      {"wait 1e3\ncnx\n", "handset: s:1: wait: '1e3' is not a number of seconds from 0 to 3600\n"},
      {"wait 1\nwait 2\ncnx\n",
       "handset: s:2: a second wait before the same request line (add the seconds up)\n"},
      {"pieces 0\ncnx\n", "handset: s:1: pieces: '0' is not a count from 1 to 100\n"},
      {"pieces 101\ncnx\n", "handset: s:1: pieces: '101' is not a count from 1 to 100\n"},
      {"silent now\ncnx\n", "handset: s:1: silent takes nothing after it (one directive a line)\n"},
      {"silent\nclose\ncnx\n",
       "handset: s:2: close after silent before the same request line: a turn ends one way\n"},
      {"pieces 2\nreset\ncnx\n", "handset: s:2: pieces with reset: that turn sends no reply\n"},
      {"close => CNX OK\ncnx\n",
       "handset: s:1: close is a line of its own; the reply goes on the request line after it\n"},
      {"silent\ncnx => CNX OK\n",
       "handset: s:2: this reply is never sent (silent before it): drop the => or the "
       "directive\n"},
      {"close\ncnx\n\n# fine\ncnx\n",
       "handset: s:5: the session ends at line 2 (close), so no line after it can be played "
       "(connection starts the next one)\n"},
      {"expect-close\ncnx\ncnx\n",
       "handset: s:3: the session ends at line 2 (expect-close), so no line after it can be "
       "played (connection starts the next one)\n"},
      {"expect-close soon\ncnx\n",
       "handset: s:1: expect-close takes nothing, or within SECONDS (expect-close within 5)\n"},
      {"expect-close within 0\ncnx\n",
       "handset: s:1: expect-close within: '0' is not a number of seconds above 0, up to 3600\n"},
      {"expect-close\nreset\ncnx\n",
       "handset: s:2: expect-close with reset: the station ends that session itself\n"},
      {"cnx\nconnection 2\ncnx\n",
       "handset: s:2: connection is a line of its own, with nothing after it\n"},
      {"cnx\nconnection\n# nothing\nconnection\ncnx\n",
       "handset: s:2: connection 2 has no request line (write close alone to turn it away)\n"},
      {"cnx\nconnection\nwait 1\nconnection\ncnx\n",
       "handset: s:3: a directive needs a request line after it (write any for whatever the "
       "client sends)\n"},
      {"cnx\nwait 1\n# the end\n",
       "handset: s:2: a directive needs a request line after it (write any for whatever the "
       "client sends)\n"},
      {"any 1\n", "handset: s:1: any takes nothing after it (it accepts any request)\n"},
      {"=> CNX OK\n", "handset: s:1: => with no request before it\n"},
      {"raw 'S4\n", "handset: s:1: unclosed ' quote\n"},
      {"# only a comment\n", "handset: s: no request line to play\n"},
      {std::string(2000, 'x') + "\n",
       "handset: s:1: longer than 1024 characters (no request or wire text is that long)\n"},
  };
  for (const Case& c : cases) {
    const Read read = readScript(c.script);
    EXPECT_FALSE(read.steps) << c.script;
    // Only the first line is compared, as more errors may follow. Without a newline, find gives
    // npos and adding 1 wraps to 0, so the empty result fails the check.
    EXPECT_EQ(read.errors.substr(0, read.errors.find('\n') + 1), c.error) << c.script;
  }
}

TEST(StationScript, SectionsForEachConnection) {
  // Connection 1 is turned away, 2 reset after its request, 3 (and every
  // later one) leaves on its own.
  const Read read = readScript(
      "reset\n"
      "connection\n"
      "cnx\n"
      "close\n"
      "call 5550001\n"
      "connection\n"
      "expect-close within 2.5\n"
      "cnx\n");
  ASSERT_TRUE(read.steps) << read.errors;
  // One vector of steps for each connection, in the script's order.
  const std::vector<std::vector<ServeStep>> sections = connectionSections(*read.steps);
  ASSERT_EQ(sections.size(), 3U);
  ASSERT_EQ(sections[0].size(), 1U);
  // The reset has no request line in its section, so it acts as soon as the client connects, and
  // the step takes the number of the directive itself.
  EXPECT_TRUE(sections[0][0].onConnect);
  EXPECT_EQ(sections[0][0].end, TurnEnd::kReset);
  EXPECT_EQ(sections[0][0].line, 1);
  ASSERT_EQ(sections[1].size(), 2U);
  EXPECT_EQ(sections[1][1].line, 5);
  EXPECT_EQ(sections[1][1].end, TurnEnd::kClose);
  EXPECT_FALSE(sections[1][1].onConnect);
  ASSERT_EQ(sections[2].size(), 1U);
  EXPECT_TRUE(sections[2][0].expectClose);
  EXPECT_EQ(sections[2][0].closeWithinSeconds, 2.5);
  // Connections are counted from 1, so the section at index 2 is connection 3.
  EXPECT_EQ(sections[2][0].connection, 3);
}

// The limit of 1024 characters holds for lines other than comments, and blanks before the # do not
// make a comment count as one of those.
TEST(StationScript, CommentsOfAnyLengthOtherLinesBounded) {
  // A recording's comment on unasked bytes can run long; it is skipped
  // whole, and the line after it read as usual.
  const Read read = readScript("  # " + std::string(100000, 'x') + "\ncnx\n");
  ASSERT_TRUE(read.steps) << read.errors;
  ASSERT_EQ(read.steps->size(), 1U);
  EXPECT_EQ((*read.steps)[0].line, 2);
  // "cnx " and 1100 digits make 1104 characters, which is over the limit.
  const Read request = readScript("cnx " + std::string(1100, '1') + "\n");
  EXPECT_FALSE(request.steps);
  EXPECT_EQ(request.errors,
            "handset: s:1: longer than 1024 characters (no request or wire text is that long)\n");
}

TEST(StationScript, NamesEveryBadLineNotOnlyTheFirst) {
  const Read read = readScript("cnx\nbad\ncall 5550001\nworse\n");
  EXPECT_FALSE(read.steps);
  EXPECT_NE(read.errors.find("s:2: unknown request 'bad'"), std::string::npos) << read.errors;
  EXPECT_NE(read.errors.find("s:4: unknown request 'worse'"), std::string::npos) << read.errors;
}

}  // namespace
}  // namespace basestation

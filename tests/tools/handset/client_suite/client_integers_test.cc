/*
 * Checks how the integers in a handset's CALL are judged against those its case gave: which ones a
 * command names, whether the cases' values can reveal reversed digits, and which recorded requests
 * earn a note. mostSignificantFirst makes the wire text of a handset with that mistake; one test
 * decodes it as the station would, another records it as a request to be judged. JudgedIntegers
 * links the steps: judgedIntegers derives it from the command text, and judgeCallIntegers takes it
 * to know what to compare.
 */
#include "tools/handset/client_suite/client_integers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "protocol/message.h"
#include "tools/handset/client_suite/client_cases.h"

namespace basestation {
namespace {

// The CALL a handset writes its integers into with the most significant
// digit first: the digits of each I-field in reverse.
std::string mostSignificantFirst(std::int32_t param1, std::int32_t param2) {
  std::string wire = wireText(makeMessage(kCall, "5550001", param1, param2));
  // The command and the number hold no 'I', so the first one found opens param1's field.
  std::size_t at = wire.find('I');
  while (at != std::string::npos) {
    // The count is one character offset from '0', so it can pass '9': ten digits are counted by
    // ':'. The digits start two places after the letter, and I221 (12) becomes I212, which reads
    // as 21.
    const std::size_t count = static_cast<std::size_t>(wire[at + 1] - '0');
    std::reverse(wire.begin() + static_cast<std::ptrdiff_t>(at + 2),
                 wire.begin() + static_cast<std::ptrdiff_t>(at + 2 + count));
    at = wire.find('I', at + 2 + count);
  }
  return wire;
}

TEST(ClientIntegers, JudgedWhereTheCommandNamesThem) {
  struct Row {
    const char* command;
    bool param1;
    bool param2;
  };
  // Braces, $ and % forms all count, each integer on its own. The last row has near misses without
  // a digit, which name neither.
  for (const Row& row : {
           Row{"phone {host} {port}", false, false},
           Row{"phone call 5550001 {param1} {param2}", true, true},
           Row{"phone call 5550001 \"$HANDSET_PARAM1\" \"$HANDSET_PARAM2\"", true, true},
           Row{"phone call 5550001 %HANDSET_PARAM1% 0", true, false},
           Row{"phone --second={param2}", false, true},
           Row{"phone {param} HANDSET_PARAM", false, false},
       }) {
    const JudgedIntegers judged = judgedIntegers(row.command);
    EXPECT_EQ(judged.param1, row.param1) << row.command;
    EXPECT_EQ(judged.param2, row.param2) << row.command;
  }
  EXPECT_NE(clientSession({}).find("integers not judged"), std::string::npos);
  EXPECT_NE(clientSession({true, true}).find("CALL 5550001 {param1} {param2}"), std::string::npos);
}

// Every case gives integers a handset that writes them backwards gets
// wrong, so that mistake fails in every case; the extremes are among them.
TEST(ClientIntegers, EachCaseTellsTheDigitOrder) {
  std::vector<std::int32_t> given;
  for (const ClientCase& c : clientCases()) {
    SCOPED_TRACE(c.suiteCase.id);
    const Message read = decodeMessage(mostSignificantFirst(c.param1, c.param2));
    // One differing integer is enough: 0 or -1 reads the same in both directions, so the other
    // integer of such a case must show the mistake.
    EXPECT_TRUE(read.param1 != c.param1 || read.param2 != c.param2);
    given.push_back(c.param1);
    given.push_back(c.param2);
    EXPECT_EQ(withCaseIntegers("h {param1},{param2} {param1}", c),
              "h " + std::to_string(c.param1) + "," + std::to_string(c.param2) + " " +
                  std::to_string(c.param1));
  }
  // These may turn up as either parameter of any case.
  for (const std::int32_t wanted : {std::numeric_limits<std::int32_t>::min(),
                                    std::numeric_limits<std::int32_t>::max(), 0, -1}) {
    EXPECT_NE(std::find(given.begin(), given.end(), wanted), given.end()) << wanted;
  }
}

// Only a CALL the station reads whole is judged, by value as it decodes it,
// and only the integers the command names.
TEST(ClientIntegers, CallsJudgedAsTheStationReadsThem) {
  ClientCase c;
  // Neither value is the same backwards: 1234567890 would read as 987654321 and -12 as -21. Each
  // digit of a negative number carries the sign, so -12 is written "I2./", the characters two and
  // one below '0'.
  c.param1 = 1234567890;
  c.param2 = -12;
  const std::string right = wireText(makeMessage(kCall, "5550001", c.param1, c.param2));
  struct Row {
    const char* what;
    std::string request;
    JudgedIntegers judged;
    bool noted;
  };
  // In the wrapping row ';' counts 11 digits, which read from the last back give 14119469778.
  // Taking away 3 times 4294967296 leaves 1234567890, so the value matches and no note is due.
  for (const Row& row : {
           Row{"right", right, {true, true}, false},
           Row{"backwards", mostSignificantFirst(c.param1, c.param2), {true, true}, true},
           Row{"param2 its own, unjudged",
               wireText(makeMessage(kCall, "5550001", c.param1, 3)),
               {true, false},
               false},
           Row{"param2 its own, judged",
               wireText(makeMessage(kCall, "5550001", c.param1, 3)),
               {false, true},
               true},
           Row{"not judged at all", mostSignificantFirst(c.param1, c.param2), {}, false},
           // 11 digits that wrap modulo 2^32 to the same value.
           Row{"wrapping to it", "S4CALLS75550001I;87796491141I2./", {true, true}, false},
           Row{"a CNX RQ", "S6CNX RQI19", {true, true}, false},
           Row{"the first piece of a split CALL", right.substr(0, 10), {true, true}, false},
           Row{"a CALL with bytes after it", right + "S0", {true, true}, false},
       }) {
    SCOPED_TRACE(row.what);
    CaseRecord record(Clock::now());
    record.log(1, WireAct::kConnected, "", "connected");
    record.log(1, WireAct::kRequest, "S6CNX RQI11");
    record.log(1, WireAct::kReply, "S6CNX OKI10I46976");
    record.log(1, WireAct::kRequest, row.request);
    judgeCallIntegers(c, row.judged, record);
    const std::vector<SeenNote> notes = record.notes();
    // Fatal, because notes[0] is read below.
    ASSERT_EQ(notes.size(), row.noted ? 1u : 0u);
    if (!row.noted) continue;
    EXPECT_STREQ(notes[0].broken.rule, kRuleIntegers);
    EXPECT_EQ(notes[0].connection, 1);
    // The CNX RQ was the connection's first request, so the CALL is the second.
    EXPECT_EQ(notes[0].receive, 2);
    // The note quotes the whole expected CALL, even in the row where only param2 is judged.
    EXPECT_NE(notes[0].text.find("expected " + right), std::string::npos) << notes[0].text;
  }
}

}  // namespace
}  // namespace basestation

// Expected replies: how --expect and script words read, and which replies
// they match.
#include "tools/handset/cli/expected_reply.h"

#include <gtest/gtest.h>

#include <string>

namespace basestation {
namespace {

using namespace std::string_literals;

TEST(ExpectedReply, ReadsNamesWholeAndOnlyTheFieldsGiven) {
  // An argument of nullopt means that the text gave none, which is not the same as an empty one.
  // The length of params tells how many numbers were given, so a 0 that was written stays apart
  // from one left out.
  struct Case {
    std::string text;
    std::string name;
    std::optional<std::string> argument;
    std::vector<std::int32_t> params;
  };
  // A name may be two words, and what follows depends on it. ACCEPTED 5550001 3 12 gives the
  // argument 5550001 and the numbers 3 and 12, while in CNX RQ 7 and NYI -1 the number comes
  // straight after the name and the argument stays unset.
  const Case cases[] = {
      {"BUSY", "BUSY", std::nullopt, {}},
      {"  CNX OK\t0   6796 ", "CNX OK", std::nullopt, {0, 6796}},
      {"CNX OK", "CNX OK", std::nullopt, {}},
      {"ACCEPTED 5550001", "ACCEPTED", "5550001", {}},
      {"ACCEPTED 5550001 3 12", "ACCEPTED", "5550001", {3, 12}},
      {"CNX RQ 7", "CNX RQ", std::nullopt, {7}},
      {"NYI -1", "NYI", std::nullopt, {-1}},
      {"(empty)", "", std::nullopt, {}},
      {"END 555\\x01 1", "END", "555\x01", {1}},
      {"CNX 5", "CNX", std::nullopt, {5}},  // not a protocol name, but still a name
  };
  for (const Case& c : cases) {
    std::string error;
    const std::optional<ExpectedReply> expected = parseExpectedReply(c.text, error);
    // Stops the test here on a refusal, since the lines below read through the optional.
    ASSERT_TRUE(expected) << c.text << ": " << error;
    EXPECT_EQ(expected->name, c.name) << c.text;
    EXPECT_EQ(expected->argument, c.argument) << c.text;
    EXPECT_EQ(expected->params, c.params) << c.text;
  }
}

TEST(ExpectedReply, RefusesWhatNoReplyCouldHave) {
  // The second text is a fragment that may stand anywhere in the error. The fragments name the
  // field at fault, so CNX OK 0 x must blame PARAM2 and not PARAM1.
  const std::pair<std::string, std::string> cases[] = {
      {"", "empty"},
      {"   ", "empty"},
      {"CNX OK zero", "PARAM1: 'zero' is not an integer"},
      {"CNX OK 0 6796 1", "unexpected '1' after the expected PARAM2"},
      {"CNX RQ 1 2", "CNX RQ carries no PARAM2"},
      {"CNX OK 0 x", "PARAM2: 'x' is not an integer"},
      {"BUSY\\q", "NAME: bad escape"},
  };
  for (const auto& [text, reason] : cases) {
    std::string error;
    EXPECT_FALSE(parseExpectedReply(text, error)) << text;
    EXPECT_NE(error.find(reason), std::string::npos) << text << ": " << error;
  }
}

TEST(ExpectedReply, MatchesOnTheFieldsItNames) {
  const Message accepted = makeMessage(kAccepted, "5550001", 3, 12);
  // A field left out matches whatever the reply holds, so ACCEPTED 5550001 accepts this reply with
  // its 3 and 12. A field that is given must be equal, and the name is compared whole: ACCEPTE is
  // no match although ACCEPTED begins with it.
  const std::pair<std::string, bool> cases[] = {
      {"ACCEPTED", true},
      {"ACCEPTED 5550001", true},
      {"ACCEPTED 5550001 3", true},
      {"ACCEPTED 5550001 3 12", true},
      {"BUSY", false},
      {"ACCEPTE", false},
      {"ACCEPTED 5550002", false},
      {"ACCEPTED 5550001 4", false},
      {"ACCEPTED 5550001 3 13", false},
      {"(empty)", false},
  };
  for (const auto& [text, matches] : cases) {
    std::string error;
    const std::optional<ExpectedReply> expected = parseExpectedReply(text, error);
    ASSERT_TRUE(expected) << error;
    EXPECT_EQ(matchesReply(*expected, accepted, wireText(accepted)), matches) << text;
  }
  std::string error;
  const Message empty = makeMessage("", "");
  // The word (empty) stands for a name of no characters. The two zeros are given here, so they are
  // compared with the message's own numbers, both 0.
  EXPECT_TRUE(matchesReply(*parseExpectedReply("(empty) 0 0", error), empty, wireText(empty)));
}

// A raw expectation compares bytes, so it tells apart replies that decode
// alike: a reply with trailing bytes, or with a digit written otherwise.
TEST(ExpectedReply, RawMatchesExactBytesOnly) {
  const Message empty = makeMessage("", "");
  const std::pair<std::string, bool> cases[] = {
      {"S0I10I10", true},
      {"S0I10I10x", false},     // decodes alike, one byte more
      {"S0I10I100", false},
      {"X0I10I10", false},      // field letter the reader ignores
      {"S0I10I1", false},
  };
  std::string error;
  const std::optional<ExpectedReply> expected = parseExpectedReply("raw S0I10I10", error);
  ASSERT_TRUE(expected) << error;
  // The decoded message stays the same in every row and only the wire bytes change, so a different
  // result can come from the bytes alone.
  for (const auto& [wire, matches] : cases) {
    EXPECT_EQ(matchesReply(*expected, empty, wire), matches) << wire;
  }
  // The bytes received, blanks and backslashes escaped, then the fields.
  EXPECT_EQ(receivedText(*expected, empty, "S0I10I10 \\"),
            R"(raw S0I10I10\x20\\: (empty)  param1=0 param2=0)");
}

TEST(ExpectedReply, RawTakesOneWordOfEscapedBytes) {
  // The s suffix on the second row keeps its length. Without it the string would be built from a
  // plain pointer and end at the leading zero byte, leaving nothing to compare.
  const std::pair<std::string, std::string> cases[] = {
      {R"(raw S4BUSYS1\x20I10I10)", "S4BUSYS1 I10I10"},
      {R"(raw \0\x27\x22\\)", "\0'\"\\"s},
  };
  for (const auto& [text, bytes] : cases) {
    std::string error;
    const std::optional<ExpectedReply> expected = parseExpectedReply(text, error);
    ASSERT_TRUE(expected) << text << ": " << error;
    EXPECT_EQ(expected->wire, bytes) << text;
    EXPECT_EQ(expectedText(*expected), text);  // written back as read
  }
  // These fail for different reasons: no word after raw, a second word after the first, and an
  // unknown escape. Searching backwards from position 0 can match only at the start, so each error
  // must begin with the prefix.
  for (const std::string text : {"raw", "raw S0 I10", R"(raw S0\q)"}) {
    std::string error;
    EXPECT_FALSE(parseExpectedReply(text, error)) << text;
    EXPECT_EQ(error.rfind("raw: ", 0), 0u) << text << ": " << error;
  }
}

TEST(ExpectedReply, WritesItsWordsSoTheyReadBackTheSame) {
  // Each text is already spelled the way expectedText writes it, with single blanks, \0 for the
  // zero byte and capital hex digits as in \x7F. Another spelling of the same reply could read
  // well and still fail the comparison.
  for (const std::string text :
       {"BUSY", "CNX OK 0 6796", "ACCEPTED 5550001 3 12", "(empty)", "END \\0\\\\\\x7F 1"}) {
    std::string error;
    const std::optional<ExpectedReply> expected = parseExpectedReply(text, error);
    ASSERT_TRUE(expected) << error;
    EXPECT_EQ(expectedText(*expected), text);
  }
}

}  // namespace
}  // namespace basestation

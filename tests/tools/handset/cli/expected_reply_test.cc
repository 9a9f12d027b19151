// Expected replies: how --expect and script words read, and which replies
// they match.
#include "tools/handset/cli/expected_reply.h"

#include <gtest/gtest.h>

#include <string>

namespace basestation {
namespace {

using namespace std::string_literals;

TEST(ExpectedReply, ReadsNamesWholeAndOnlyTheFieldsGiven) {
  struct Case {
    std::string text;
    std::string name;
    std::optional<std::string> argument;
    std::vector<std::int32_t> params;
  };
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
    ASSERT_TRUE(expected) << c.text << ": " << error;
    EXPECT_EQ(expected->name, c.name) << c.text;
    EXPECT_EQ(expected->argument, c.argument) << c.text;
    EXPECT_EQ(expected->params, c.params) << c.text;
  }
}

TEST(ExpectedReply, RefusesWhatNoReplyCouldHave) {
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
    EXPECT_EQ(matchesReply(*expected, accepted), matches) << text;
  }
  std::string error;
  EXPECT_TRUE(matchesReply(*parseExpectedReply("(empty) 0 0", error), makeMessage("", "")));
}

TEST(ExpectedReply, WritesItsWordsSoTheyReadBackTheSame) {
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

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tools/handset/client_suite/client_cases.h"
#include "tools/handset/client_suite/client_run.h"
#include "tools/handset/reports/conform_report.h"
#include "tools/handset/serve/station_script.h"
#include "tools/handset/suite/suite_case.h"

namespace basestation {
namespace {

// Every case is a script serve can play as written: the suite plays it, and
// its reproduce line hands it to serve.
TEST(ClientCases, EachScriptIsOneServePlays) {
  for (const ClientCase& c : clientCases()) {
    SCOPED_TRACE(c.suiteCase.id);
    StationScriptReader reader;
    std::string error;
    int line = 0;
    for (const std::string& text : c.script) {
      EXPECT_TRUE(reader.add(text, ++line, error)) << text << ": " << error;
    }
    EXPECT_TRUE(reader.finish(line, error)) << error;
    EXPECT_FALSE(reader.steps().empty());
    EXPECT_EQ(caseGroup(c.suiteCase.id), "client");
    EXPECT_NE(c.act, nullptr);
  }
}

TEST(ClientCases, SelectedByPatternLikeStationCases) {
  const auto& cases = clientSuiteCases();
  EXPECT_EQ(selectCasesFrom(cases, "client").size(), cases.size());
  const auto some = selectCasesFrom(cases, "client.*-reply,!client.late-reply");
  ASSERT_FALSE(some.empty());
  for (const SuiteCase* c : some) {
    // The ! item takes this one case out of those *-reply picked.
    EXPECT_NE(c->id, "client.late-reply");
    EXPECT_EQ(clientCaseOf(*c).suiteCase.id, c->id) << "a case maps back to its own row";
  }
  EXPECT_TRUE(selectCasesFrom(cases, "wire").empty());
}

// A reproduce line plays its case: the accept delay, serve's timeout beyond
// the bound (or the station's own quiet close), and where the act leaves the
// connection open the handset's close expected within the bound.
TEST(ClientCases, ReproduceIsTheServeScriptOnStandardInput) {
  struct Row {
    const char* id;
    const char* expected;
  };
  for (const Row& row : {
           Row{"client.cut-reply",
               "printf '%s\\n' 'any' 'any => raw S8ACCEPTEDS7555' | handset serve --once "
               "--timeout 1 -"},
           Row{"client.silence",
               "printf '%s\\n' 'any' 'silent' 'expect-close within 160' 'any' | handset serve "
               "--once --timeout 170 -"},
           Row{"client.late-reply",
               "printf '%s\\n' 'wait 40' 'any' 'any' | handset serve --once --accept-delay 2 "
               "--timeout 170 -"},
       }) {
    SCOPED_TRACE(row.id);
    const auto& cases = clientCases();
    const auto found = std::find_if(cases.begin(), cases.end(),
                                    [&](const ClientCase& c) { return c.suiteCase.id == row.id; });
    ASSERT_NE(found, cases.end());
    EXPECT_EQ(serveReproduce(*found, 160), row.expected);
  }
}

// With the integers judged, the CALL's line expects the case's own, so serve
// fails a handset that writes them otherwise; the turned-away case has none.
TEST(ClientCases, ReproduceWithTheIntegersJudgedExpectsTheCasesCall) {
  for (const ClientCase& c : clientCases()) {
    SCOPED_TRACE(c.suiteCase.id);
    const std::string call =
        "call 5550001 " + std::to_string(c.param1) + " " + std::to_string(c.param2);
    const std::string line = serveReproduce(c, 160, true);
    if (c.suiteCase.id == std::string("client.turned-away")) {
      EXPECT_EQ(line, serveReproduce(c, 160));
      continue;
    }
    EXPECT_NE(line.find(" '" + call), std::string::npos) << line;
    EXPECT_NE(line.find(" # the handset's CALL with "), std::string::npos) << line;
  }
}

// Only a hang meets the bound: at least two minutes, and a declared reply
// timeout's margin beyond that.
TEST(ClientCases, BoundFollowsTheDeclaredTimeout) {
  EXPECT_EQ(clientEndSeconds(0), kMinEndSeconds);
  EXPECT_EQ(clientEndSeconds(45), kMinEndSeconds);
  EXPECT_EQ(clientEndSeconds(100), 100 + kEndMarginSeconds);
  EXPECT_GE(kMinEndSeconds, 120);
}

// One mistake, one line: a rule FAILED in several cases is summed up once
// after the rows, in the text and in the JSON summary; a rule broken once is
// not.
TEST(ClientReport, RuleBrokenInSeveralCasesToldOnce) {
  const auto& cases = clientSuiteCases();
  ASSERT_GE(cases.size(), 4U);
  std::vector<CaseResult> results(4);
  const char* broken[] = {kRuleOneAtATime, kRuleOneAtATime, kRuleWellFormed, nullptr};
  for (std::size_t i = 0; i < results.size(); ++i) {
    results[i].suiteCase = &cases[i];
    if (broken[i] == nullptr) continue;
    results[i].brokenRule = broken[i];
    results[i].note(Verdict::kFailed, std::string(broken[i]) + ": why");
  }
  const std::string tail = formatConformTail(results, 1, false);
  EXPECT_NE(tail.find("\nclient-one-request-at-a-time: broken in 2 cases; fix it first\n"),
            std::string::npos)
      << tail;
  EXPECT_EQ(tail.find("client-well-formed: broken in"), std::string::npos) << tail;
  EXPECT_NE(
      formatConformJsonSummary(results, 1)
          .find("\"repeated_rules\":[{\"rule\":\"client-one-request-at-a-time\",\"cases\":2}]"),
      std::string::npos)
      << formatConformJsonSummary(results, 1);
  results[1] = CaseResult{};
  results[1].suiteCase = &cases[1];
  EXPECT_EQ(formatConformTail(results, 1, false).find("broken in"), std::string::npos);
  EXPECT_EQ(formatConformJsonSummary(results, 1).find("repeated_rules"), std::string::npos);
}

TEST(ClientCommand, PlaceholdersReplacedEverywhere) {
  struct Row {
    const char* command;
    const char* expected;
  };
  for (const Row& row : {
           Row{"phone {host} {port}", "phone 127.0.0.1 4321"},
           Row{"phone --to={host}:{port} --again {port}", "phone --to=127.0.0.1:4321 --again 4321"},
           Row{"phone {hostname} {port", "phone {hostname} {port"},
           Row{"phone", "phone"},
       }) {
    // Only the exact {host} and {port} are replaced: {hostname} and the unclosed {port stay as
    // typed.
    EXPECT_EQ(clientCommandFor(row.command, 4321), row.expected) << row.command;
  }
}

}  // namespace
}  // namespace basestation

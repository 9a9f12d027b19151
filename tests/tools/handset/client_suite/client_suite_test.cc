/*
 * Checks the client case table and its helpers without starting a client program. Each script goes
 * line by line through the StationScriptReader, ids go through the pattern selection and back to
 * their rows, and the reproduce line and the client command are compared with exact text. The
 * tests share no state, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <string>

#include "tools/handset/client_suite/client_cases.h"
#include "tools/handset/client_suite/client_run.h"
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
      // Numbering starts at 1, so after the loop `line` holds the count of lines that finish() is
      // given.
      EXPECT_TRUE(reader.add(text, ++line, error)) << text << ": " << error;
    }
    EXPECT_TRUE(reader.finish(line, error)) << error;
    EXPECT_FALSE(reader.steps().empty());
    EXPECT_EQ(caseGroup(c.suiteCase.id), "client");
    EXPECT_GT(c.endSeconds, 0);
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

TEST(ClientCases, ReproduceIsTheServeScriptOnStandardInput) {
  for (const ClientCase& c : clientCases()) {
    if (c.suiteCase.id != "client.cut-reply") continue;
    EXPECT_EQ(serveReproduce(c),
              "printf '%s\\n' 'any' 'any => raw S8ACCEPTEDS7555' | handset serve --once "
              "--timeout 1 -");
  }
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

// handset conform without a station: the case table's own consistency, which
// cases a pattern selects, the command line, and the table and JUnit reports.
#include "tools/handset/conform/conform.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "protocol/message.h"
#include "tools/handset/cli/command_line.h"
#include "tools/handset/conform/junit.h"
#include "tools/handset/conform/report.h"
#include "tools/handset/conform/suite.h"

namespace basestation {
namespace {

// Keeps the ids only, in a set, so comparisons ignore the order of the table and a mismatch prints
// names.
std::set<std::string> idsOf(const std::vector<const ConformCase*>& cases) {
  std::set<std::string> ids;
  for (const ConformCase* c : cases) ids.insert(c->id);
  return ids;
}

// A typo in an expected reply would fail every station: each must be one
// whole message that our encoder writes the same way.
TEST(ConformCasesTest, EveryExpectedReplyIsOneWellFormedMessage) {
  for (const ConformCase& c : conformCases()) {
    if (c.wire() == nullptr) continue;
    for (const CaseStep& step : c.wire()->steps) {
      if (step.type == CaseStep::Type::kAnyOneMessage) continue;
      // A size equal to the whole text means one message with nothing after it; the round trip
      // below then catches text that decodes but would be written differently.
      EXPECT_EQ(completeMessageSize(step.expect), step.expect.size()) << c.id;
      EXPECT_EQ(wireText(decodeMessage(step.expect)), step.expect) << c.id;
    }
  }
}

TEST(ConformCasesTest, IdsAreUniqueAndGrouped) {
  const std::set<std::string> groups = {"wire",     "framing",  "malformed",
                                        "schedule", "capacity", "end"};
  std::set<std::string> ids;
  for (const ConformCase& c : conformCases()) {
    // insert() returns false in `second` for an id already in the set, so a duplicate is named
    // here.
    EXPECT_TRUE(ids.insert(c.id).second) << c.id;
    EXPECT_EQ(groups.count(caseGroup(c.id)), 1u) << c.id;
  }
}

TEST(ConformSelectTest, PatternsPickCasesByIdAndGroup) {
  const std::size_t all = conformCases().size();
  EXPECT_EQ(selectCases("").size(), all);
  EXPECT_EQ(selectCases("*").size(), all);
  const std::set<std::string> end = idsOf(selectCases("end"));
  // A bare group name picks the same cases as the group with .* after it.
  EXPECT_EQ(end, idsOf(selectCases("end.*")));
  EXPECT_TRUE(end.count("end.port-taken"));
  EXPECT_FALSE(end.count("wire.cnx-rq"));
  EXPECT_EQ(idsOf(selectCases("wire.cnx-rq")), std::set<std::string>{"wire.cnx-rq"});
  // Each ? stands for exactly one character, so six of them fit `longer` and `prefix`; the comma
  // adds a second pattern's cases.
  EXPECT_EQ(idsOf(selectCases("wire.call-??????,end.port-taken")),
            (std::set<std::string>{"wire.call-longer", "wire.call-prefix", "end.port-taken"}));
  EXPECT_TRUE(selectCases("wire.cnx").empty());  // ids match whole
  EXPECT_TRUE(selectCases("nothing").empty());
  EXPECT_EQ(idsOf(selectCases("*.*-r?")), std::set<std::string>{"wire.cnx-rq"});
  // The stars take `ir`, `cnx`, `rq`, `any` and `teger` of wire.cnx-rq-any-integer, so a star may
  // match in the middle of a word and between fixed parts.
  EXPECT_EQ(idsOf(selectCases("w*e.*-*-*-in*")), std::set<std::string>{"wire.cnx-rq-any-integer"});
}

// Many stars once took time exponential in their number: these would not end.
TEST(ConformSelectTest, ManyStarsMatchInLinearTime) {
  // No id ends in !, so this must fail, and a matcher that backtracks would try every way to share
  // the id among 5000 stars before it could say so.
  EXPECT_TRUE(selectCases(std::string(5000, '*') + "!").empty());
  EXPECT_EQ(selectCases(std::string(5000, '*')).size(), conformCases().size());
  EXPECT_EQ(idsOf(selectCases(std::string(64, '*') + "port-taken")),
            std::set<std::string>{"end.port-taken"});
}

TEST(ConformSelectTest, AnEmptyItemIsASlipNotEveryCase) {
  for (const char* pattern : {",", "wire.*,", ",wire", "wire,,end"}) {
    EXPECT_TRUE(emptyCasesItem(pattern)) << pattern;
  }
  // The wholly empty pattern is no slip: it selects every case, as the selection test shows.
  for (const char* pattern : {"", "wire", "wire,end.*"}) {
    EXPECT_FALSE(emptyCasesItem(pattern)) << pattern;
  }
}

TEST(ConformCommandLineTest, ConformTakesItsOptions) {
  // Values are given both as the next argument and after =, and the station command keeps its
  // space because it is one argument.
  const ParseOutcome outcome =
      parseCommandLine({"conform", "--cases", "wire,end.*", "--junit=r.xml", "--station-command",
                        "wine64 basestation.exe", "--verbose", "--json", "--port", "1811"});
  ASSERT_TRUE(outcome.invocation) << outcome.error;
  const Invocation& invocation = *outcome.invocation;
  EXPECT_EQ(invocation.mode, Mode::kConform);
  EXPECT_EQ(invocation.conform.cases, "wire,end.*");
  EXPECT_EQ(invocation.options.junitPath, "r.xml");
  EXPECT_EQ(invocation.conform.stationCommand, "wine64 basestation.exe");
  EXPECT_TRUE(invocation.conform.verbose);
  EXPECT_FALSE(invocation.conform.list);
  EXPECT_TRUE(invocation.options.json);
  EXPECT_EQ(invocation.options.port, 1811);
}

TEST(ConformCommandLineTest, MistakesAreRefused) {
  const std::vector<std::vector<std::string>> refused = {
      {"cnx", "--cases", "wire"},         // conform options elsewhere
      {"conform", "cnx"},                 // no requests
      {"conform", "--raw"},               // nothing to show raw
      {"conform", "--station-command="},  // an empty command
      {"conform", "--list=yes"},          // a switch with a value
      {"cnx", "conform"},                 // conform after requests
  };
  for (const auto& args : refused) {
    // A refusal shows as no invocation together with a reason, so both are checked.
    const ParseOutcome outcome = parseCommandLine(args);
    EXPECT_FALSE(outcome.invocation) << args.front() << " " << args.back();
    EXPECT_FALSE(outcome.error.empty());
  }
}

// Slips refused before anything runs, each with status 2 and the reason.
TEST(ConformCommandLineTest, SlipsAreRefusedBeforeTheRun) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> slips = {
      {{"conform", "--station-command", "true", "--host", "example.org"}, "--host example.org"},
      {{"conform", "--cases", "wire.*,"}, "empty pattern"},
      {{"conform", "--cases", "nothing"}, "no case matches"},
      {{"conform", "--station-command", "true", "--junit", ::testing::TempDir() + "no/r.xml"},
       "cannot write"},
  };
  for (const auto& [args, words] : slips) {
    // Unlike the mistakes above, these lines parse: the refusal comes from runConform(), which
    // looks at how options fit together, the case table and the report path.
    const ParseOutcome outcome = parseCommandLine(args);
    ASSERT_TRUE(outcome.invocation) << outcome.error;
    const std::string errPath = ::testing::TempDir() + "conform_slip.txt";
    // Opened for writing and reading because the same stream takes both outputs of runConform()
    // and is then read back; C requires the rewind between the two.
    std::FILE* err = std::fopen(errPath.c_str(), "w+b");
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(runConform(*outcome.invocation, err, err), 2) << words;
    std::rewind(err);
    char text[512] = {};
    EXPECT_GT(std::fread(text, 1, sizeof text - 1, err), 0u);
    std::fclose(err);
    std::remove(errPath.c_str());
    EXPECT_NE(std::string(text).find(words), std::string::npos) << text;
  }
}

// Results of each kind the reports tell apart: OK, INFORMATIONAL, FAILED with
// bytes, and BLOCKED by another case.
std::vector<CaseResult> sampleResults() {
  // The four results give the counts the report tests expect: the end group has two of them, wire
  // and malformed one each.
  std::vector<CaseResult> results(4);
  // No verdict is noted here, and the reports count this one as OK. The JUnit test looks for it as
  // wire.cnx-rq, so that case must stay first in the table.
  results[0].conformCase = &conformCases().front();
  results[0].wireLog = "0.001 client 1 > S6CNX RQI11\n";
  results[1].conformCase = &*selectCases("malformed.string-past-end").front();
  results[1].note(Verdict::kInformational, "answered <it> & more");
  results[2].conformCase = &*selectCases("end.port-taken").front();
  results[2].note(Verdict::kFailed, "the end of the run differs");
  results[2].expected = "status 1";
  // The escape byte shows how the reports treat a control character: the table passes it through,
  // JUnit writes it as \x1B.
  results[2].received = std::string("status 0\x1b", 9);
  results[3].conformCase = &*selectCases("end.reset-pending").front();
  // The first argument is the id JSON gives as blocked_by, the second the reason the reports show
  // after `not run: `.
  results[3].block("wire.cnx-rq", "client 1 lost its connection in wire.cnx-rq");
  return results;
}

TEST(ConformReportTest, TableShowsFailuresWithTheirBytesAndCountsAll) {
  const std::string table = formatConformTable(sampleResults(), 12.5, false);
  EXPECT_NE(table.find("end.port-taken: FAILED: the end of the run differs\n"
                       "  expected: status 1\n  received: status 0\x1b\n"),
            std::string::npos)
      << table;
  EXPECT_NE(table.find("end.reset-pending: BLOCKED: not run: client 1 lost its connection in "
                       "wire.cnx-rq\n"),
            std::string::npos);
  // A verdict with no results is still listed, here 0 NON-STRICT.
  EXPECT_NE(
      table.find("4 cases: 1 OK, 1 FAILED, 1 BLOCKED, 0 NON-STRICT, 1 INFORMATIONAL in 12.5 s"),
      std::string::npos);
  // A single result must read `1 case`, not `1 cases`; the leading newline ties the match to the
  // start of its line.
  const std::vector<CaseResult> one(1, sampleResults().front());
  EXPECT_NE(formatConformTable(one, 1, false).find("\n1 case: 1 OK, "), std::string::npos);
  EXPECT_EQ(table.find("client 1 >"), std::string::npos);  // the log only with --verbose
  EXPECT_NE(formatConformTable(sampleResults(), 12.5, true).find("    0.001 client 1 > S6CNX"),
            std::string::npos);
}

TEST(ConformReportTest, JsonNamesTheCaseThatBlockedAnotherAndCountsBlocked) {
  const std::string json = formatConformJson(sampleResults(), 12.5);
  EXPECT_NE(json.find("\"result\":\"BLOCKED\",\"message\":\"not run: client 1 lost its "
                      "connection in wire.cnx-rq\""),
            std::string::npos)
      << json;
  EXPECT_NE(json.find("\"blocked_by\":\"wire.cnx-rq\""), std::string::npos);
  EXPECT_NE(json.find("\"failed\":1,\"blocked\":1,"), std::string::npos);
}

TEST(ConformReportTest, JunitHasASuiteAGroupWithItsCounts) {
  const std::string path = ::testing::TempDir() + "conform_report.xml";
  std::string error;
  ASSERT_TRUE(writeConformJunit(path, sampleResults(), 12.5, error)) << error;
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  const std::string xml = text.str();
  std::remove(path.c_str());
  // Four tests with one failure: the blocked case is not a failure here either.
  EXPECT_NE(xml.find("<testsuites name=\"conform\" tests=\"4\" failures=\"1\" errors=\"0\" "
                     "time=\"12.500\">"),
            std::string::npos)
      << xml;
  // BLOCKED is skipped with its cause, counted in its suite.
  EXPECT_NE(xml.find("<testsuite name=\"conform.end\" tests=\"2\" failures=\"1\" errors=\"0\" "
                     "time=\"0.000\" skipped=\"1\">"),
            std::string::npos)
      << xml;
  EXPECT_NE(xml.find("<skipped message=\"not run: client 1 lost its connection in "
                     "wire.cnx-rq\"/>"),
            std::string::npos);
  EXPECT_NE(xml.find("<testsuite name=\"conform.wire\" tests=\"1\" failures=\"0\""),
            std::string::npos);
  // XML 1.0 cannot hold the byte 0x1B even as a character reference, so it has to appear as the
  // four characters \x1B.
  EXPECT_NE(xml.find("<failure message=\"the end of the run differs\">the end of the run "
                     "differs\nexpected: status 1\nreceived: status 0\\x1B\n</failure>"),
            std::string::npos)
      << xml;
  // The angle brackets and the ampersand of the note must come out as entities, or they would be
  // read as markup.
  EXPECT_NE(xml.find("<system-out>INFORMATIONAL: answered &lt;it&gt; &amp; more\n</system-out>"),
            std::string::npos);
  // Each suite holds its own cases.
  EXPECT_LT(xml.find("conform.wire\" tests"), xml.find("name=\"wire.cnx-rq: "));
  // find() gives npos, the largest size, for text that is missing, so a lost case name fails here
  // instead of passing as a late position.
  EXPECT_LT(xml.find("name=\"wire.cnx-rq: "), xml.find("conform.malformed\" tests"));
  EXPECT_LT(xml.find("conform.end\" tests"), xml.find("name=\"end.port-taken: "));
}

// A report is written whole or not at all, under the name given and no other.
TEST(ConformReportTest, JunitIsWrittenWholeUnderItsOwnNameOnly) {
  const std::string folder = ::testing::TempDir();
  const std::string path = folder + "conform_whole.xml";
  std::string error;
  ASSERT_TRUE(checkReportPath(path, error)) << error;
  ASSERT_TRUE(writeConformJunit(path, sampleResults(), 1, error)) << error;
  // Names a writer could use for work in progress; none may remain beside the finished report.
  for (const std::string& leftover : {path + ".cases", folder + ".conform_whole.xml.partial",
                                      folder + ".conform_whole.xml.partial.cases"}) {
    EXPECT_FALSE(std::ifstream(leftover).good()) << leftover;
  }
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  EXPECT_NE(text.str().find("</testsuites>\n"), std::string::npos);
  std::remove(path.c_str());
}

TEST(ConformReportTest, AnUnwritableReportIsToldByItsOwnName) {
  // The folder does not exist, so neither the check nor the write can create a file there.
  const std::string path = ::testing::TempDir() + "no-such-folder/r.xml";
  std::string error;
  EXPECT_FALSE(checkReportPath(path, error));
  // rfind() from position 0 can match only at the start, so this tests the beginning of the
  // message.
  EXPECT_EQ(error.rfind("cannot write " + path + ": ", 0), 0u) << error;
  // Cleared so that the next checks cannot pass on the first call's message.
  error.clear();
  EXPECT_FALSE(writeConformJunit(path, sampleResults(), 1, error));
  EXPECT_EQ(error.rfind("cannot write " + path + ": ", 0), 0u) << error;
  EXPECT_EQ(error.find(".cases"), std::string::npos) << error;
  EXPECT_EQ(error.find(".partial"), std::string::npos) << error;
}

}  // namespace
}  // namespace basestation

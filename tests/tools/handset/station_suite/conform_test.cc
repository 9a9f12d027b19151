// handset conform without a station: the case table's own consistency, which
// cases a pattern selects, the command line, and the table and JUnit reports.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>

#include "protocol/message.h"
#include "protocol/station_constants.h"
#include "tools/handset/cli/command_line.h"
#include "tools/handset/commands/commands.h"
#include "tools/handset/output/report_path.h"
#include "tools/handset/reports/conform_junit.h"
#include "tools/handset/reports/conform_report.h"
#include "tools/handset/station_suite/reproduce.h"
#include "tools/handset/station_suite/results.h"
#include "tools/handset/station_suite/suite.h"
#include "tools/handset/suite/decided_rows.h"

namespace basestation {
namespace {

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
    EXPECT_TRUE(ids.insert(c.id).second) << c.id;
    EXPECT_EQ(groups.count(caseGroup(c.id)), 1u) << c.id;
  }
}

TEST(ConformSelectTest, PatternsPickCasesByIdAndGroup) {
  const std::size_t all = conformCases().size();
  EXPECT_EQ(selectCases("").size(), all);
  EXPECT_EQ(selectCases("*").size(), all);
  const std::set<std::string> end = idsOf(selectCases("end"));
  EXPECT_EQ(end, idsOf(selectCases("end.*")));
  EXPECT_TRUE(end.count("end.port-taken"));
  EXPECT_FALSE(end.count("wire.cnx-rq"));
  EXPECT_EQ(idsOf(selectCases("wire.cnx-rq")), std::set<std::string>{"wire.cnx-rq"});
  EXPECT_EQ(idsOf(selectCases("wire.call-??????,end.port-taken")),
            (std::set<std::string>{"wire.call-longer", "wire.call-prefix", "end.port-taken"}));
  EXPECT_TRUE(selectCases("wire.cnx").empty());  // ids match whole
  EXPECT_TRUE(selectCases("nothing").empty());
  EXPECT_EQ(idsOf(selectCases("*.*-r?")), std::set<std::string>{"wire.cnx-rq"});
  EXPECT_EQ(idsOf(selectCases("w*e.*-*-*-in*")), std::set<std::string>{"wire.cnx-rq-any-integer"});
  // Exclusions: from the cases taken, or from every case when alone.
  const std::set<std::string> notWire = idsOf(selectCases("!wire*"));
  EXPECT_EQ(notWire.size(), conformCases().size() - idsOf(selectCases("wire")).size());
  EXPECT_FALSE(notWire.count("wire.cnx-rq"));
  EXPECT_TRUE(notWire.count("end.port-taken"));
  EXPECT_EQ(idsOf(selectCases("end,!end.reset-*")),
            (std::set<std::string>{"end.half-close", "end.orderly-close", "end.port-taken"}));
  EXPECT_TRUE(selectCases("wire.cnx-rq,!wire").empty());
}

// Many stars once took time exponential in their number: these would not end.
TEST(ConformSelectTest, ManyStarsMatchInLinearTime) {
  EXPECT_TRUE(selectCases(std::string(5000, '*') + "!").empty());
  EXPECT_EQ(selectCases(std::string(5000, '*')).size(), conformCases().size());
  EXPECT_EQ(idsOf(selectCases(std::string(64, '*') + "port-taken")),
            std::set<std::string>{"end.port-taken"});
}

TEST(ConformSelectTest, AnEmptyItemIsASlipNotEveryCase) {
  for (const char* pattern : {",", "wire.*,", ",wire", "wire,,end", "!", "wire,!"}) {
    EXPECT_TRUE(emptyCasesItem(pattern)) << pattern;
  }
  for (const char* pattern : {"", "wire", "wire,end.*"}) {
    EXPECT_FALSE(emptyCasesItem(pattern)) << pattern;
  }
}

const ConformCase& caseById(const std::string& id) {
  for (const ConformCase& c : conformCases()) {
    if (c.id == id) return c;
  }
  throw std::runtime_error("no case " + id);
}

// A session after the main one starts a station of its own: a case it
// observes that claimed the station at --host/--port would run there. The
// main session observes a silent client, the first rounds, an eleventh
// client and the end after pending requests.
TEST(ConformCasesTest, OnlyTheMainSessionRunsWithoutStationCommand) {
  const std::set<Observation> main = {Observation::kSilence, Observation::kFirstRounds,
                                      Observation::kEleventhClient, Observation::kEndAfterPending};
  for (const ConformCase& c : conformCases()) {
    if (c.judged() != nullptr && main.count(c.judged()->observation) == 0) {
      EXPECT_TRUE(c.needsOwnStation()) << c.id;
    }
    EXPECT_EQ(ownStationNeed(c).empty(), !c.needsOwnStation()) << c.id;
  }
  EXPECT_TRUE(caseById("end.port-taken").needsOwnStation());
  EXPECT_FALSE(caseById("wire.cnx-rq").needsOwnStation());
}

// The first rounds of ten clients on a faithful schedule (the passes that
// accept 2 s apart, then 4 s) at a station that drops the clients of `lost`
// when their turns come from pass `fromPass` on: until then each of their
// turns is a pass (their replies are not among those judged), after that
// their turns take none.
FirstRounds roundsDropping(const std::map<int, std::string>& lost, std::size_t fromPass,
                           std::size_t replies) {
  FirstRounds rounds;
  rounds.clients = 10;
  rounds.lost = lost;
  double at = 0;
  for (std::size_t pass = 0; rounds.served.size() < replies; ++pass) {
    const int client = pass == 0    ? 1
                       : pass <= 10 ? static_cast<int>(pass)
                                    : static_cast<int>((pass - 11) % 10 + 1);
    const bool gone = lost.count(client) != 0;
    if (gone && pass >= fromPass) continue;  // no longer in the station's list
    at += pass == 0 ? 2 : pass < 10 ? 2 : 4;
    if (!gone) rounds.served.push_back(Served{at, client});
  }
  return rounds;
}

// The same, less the replies of the clients in `lost`, whose turns pass with
// no reply all along.
FirstRounds roundsWithout(const std::map<int, std::string>& lost, std::size_t replies) {
  return roundsDropping(lost, static_cast<std::size_t>(-1), replies);
}

// A client lost in some case: its turns still take their passes, so the
// schedule is judged on the others, and a judge that counted the lost
// client would see it out of turn and passes too long.
TEST(ConformScheduleTest, JudgedOnTheClientsStillAlive) {
  struct Row {
    std::map<int, std::string> lost;
    const char* id;
    Verdict want;
  };
  const std::vector<Row> rows = {
      {{}, "schedule.ten-in-turn", Verdict::kOk},
      {{{4, "wire.x"}}, "schedule.ten-in-turn", Verdict::kOk},
      {{{4, "wire.x"}}, "schedule.pass-length", Verdict::kOk},
      {{{4, "wire.x"}, {10, ""}}, "schedule.pass-length", Verdict::kOk},
      {{{4, "wire.x"}}, "schedule.one-accept-a-pass", Verdict::kOk},
      {{{4, "wire.x"}}, "schedule.one-turn-a-pass", Verdict::kOk},
      {{{4, "wire.x"}}, "schedule.first-served", Verdict::kOk},
      {{{1, "wire.x"}}, "schedule.first-served", Verdict::kBlocked},
      {{{1, "wire.x"}}, "schedule.ten-in-turn", Verdict::kOk},
  };
  for (const Row& row : rows) {
    const ConformCase& c = caseById(row.id);
    Evidence seen;
    seen.rounds = roundsWithout(row.lost, 21 - row.lost.size() * 2);
    CaseResult result;
    result.suiteCase = &c;
    c.judged()->judge(seen, result);
    EXPECT_EQ(result.verdict, row.want)
        << row.id << " with " << row.lost.size() << " lost: " << result.message;
  }
  // A station that drops a client from its list spends no pass on its
  // turns from then on: the passes next to them are left out, not counted
  // as passes of 4 s that came short.
  struct Dropped {
    std::map<int, std::string> lost;
    std::size_t fromPass;  // the first pass of the round without them
    const char* id;
  };
  const std::vector<Dropped> dropped = {
      {{{3, "framing.x"}}, 11, "schedule.pass-length"},
      {{{3, "framing.x"}, {6, "framing.y"}}, 11, "schedule.pass-length"},
      {{{3, "framing.x"}, {6, "framing.y"}}, 11, "schedule.ten-in-turn"},
      {{{3, "framing.x"}, {6, "framing.y"}}, 11, "schedule.one-turn-a-pass"},
      {{{3, "framing.x"}}, 11, "schedule.one-accept-a-pass"},
      {{{8, "framing.x"}}, 15, "schedule.pass-length"},
  };
  for (const Dropped& row : dropped) {
    Evidence drop;
    drop.rounds = roundsDropping(row.lost, row.fromPass, 21);
    CaseResult judged;
    judged.suiteCase = &caseById(row.id);
    stationCase(judged).judged()->judge(drop, judged);
    EXPECT_EQ(judged.verdict, Verdict::kOk)
        << row.id << " with " << row.lost.size() << " dropped: " << judged.message;
  }
  // Out of turn among the living is still out of turn.
  Evidence seen;
  seen.rounds = roundsWithout({{4, "wire.x"}}, 19);
  std::swap(seen.rounds.served[5].client, seen.rounds.served[6].client);
  CaseResult result;
  result.suiteCase = &caseById("schedule.ten-in-turn");
  stationCase(result).judged()->judge(seen, result);
  EXPECT_EQ(result.verdict, Verdict::kFailed);
}

// The first reply, that many seconds after client 1 connected. A whole pass
// is what a station waiting for a client shows when it served client 1
// before its request arrived, and what one that serves a new client a pass
// late shows: not told apart, so not judged. Two passes late is the latter.
TEST(ConformScheduleTest, FirstServedWithinItsPass) {
  struct Row {
    double delay;
    Verdict want;
  };
  const std::vector<Row> rows = {
      {0.01, Verdict::kOk},  // connected while the station waited
      {1.95, Verdict::kOk},  // at the start of its pauses
      {2.15, Verdict::kOk},  // a late wake-up of the machine
      {2.4, Verdict::kNonStrict}, {3.0, Verdict::kFailed}, {4.02, Verdict::kBlocked},
      {6.0, Verdict::kFailed},  // accepted at a fresh station, served two passes on
  };
  for (const Row& row : rows) {
    Evidence seen;
    seen.rounds = roundsWithout({}, 21);
    seen.rounds.firstConnected = seen.rounds.served[0].at - row.delay;
    CaseResult result;
    result.suiteCase = &caseById("schedule.first-served");
    stationCase(result).judged()->judge(seen, result);
    EXPECT_EQ(result.verdict, row.want) << row.delay << " s: " << result.message;
  }
}

// `rounds` with every time `factor` as long: the same schedule kept by a
// station whose waits are scaled.
FirstRounds scaledRounds(FirstRounds rounds, double factor) {
  for (Served& s : rounds.served) s.at *= factor;
  rounds.firstConnected *= factor;
  return rounds;
}

// A station is judged against the pace it is told to keep (--pace): the
// faithful schedule passes at its own pace, and the schedule of either
// pace fails the timing cases at the other. The case that needs no timing
// holds at any.
TEST(ConformScheduleTest, JudgedAgainstThePaceItIsTold) {
  struct Row {
    double kept;    // the station's pace
    double judged;  // the pace the suite judges it at
    const char* id;
    Verdict want;
  };
  const std::vector<Row> rows = {
      {1, 1, "schedule.pass-length", Verdict::kOk},
      {0.1, 0.1, "schedule.pass-length", Verdict::kOk},
      {0.1, 0.1, "schedule.one-accept-a-pass", Verdict::kOk},
      {0.1, 0.1, "schedule.one-turn-a-pass", Verdict::kOk},
      {0.1, 0.1, "schedule.first-served", Verdict::kOk},
      {0.5, 0.5, "schedule.pass-length", Verdict::kOk},
      {0.5, 0.5, "schedule.one-accept-a-pass", Verdict::kOk},
      {0.1, 1, "schedule.pass-length", Verdict::kFailed},
      {0.1, 1, "schedule.one-accept-a-pass", Verdict::kFailed},
      {0.1, 1, "schedule.one-turn-a-pass", Verdict::kFailed},
      {0.1, 1, "schedule.ten-in-turn", Verdict::kOk},
      {1, 0.1, "schedule.pass-length", Verdict::kFailed},
      {1, 0.1, "schedule.one-accept-a-pass", Verdict::kFailed},
      {1, 0.1, "schedule.first-served", Verdict::kFailed},
      {0.5, 0.1, "schedule.pass-length", Verdict::kFailed},
  };
  for (const Row& row : rows) {
    Evidence seen;
    seen.pace = Pace(row.judged);
    seen.rounds = scaledRounds(roundsWithout({}, 21), row.kept);
    seen.rounds.firstConnected = seen.rounds.served[0].at - 1.5 * row.kept;
    CaseResult result;
    result.suiteCase = &caseById(row.id);
    stationCase(result).judged()->judge(seen, result);
    EXPECT_EQ(result.verdict, row.want) << row.id << " kept at " << row.kept << ", judged at "
                                        << row.judged << ": " << result.message;
  }
}

// At a pace below 1 the tolerances scale down to their floors, what a loaded
// machine's late wake-ups need: a first reply 0.04 s past a quick station's
// 0.2 s pause is a wake-up, not a sloppy timer (scaled alone, 0.02 s would
// be allowed). A pass apart is still not told from a late station, and two
// passes or the real station's 2 s still fail.
TEST(ConformScheduleTest, FirstServedAtAQuickPaceAllowsTheMachinesWakeUps) {
  struct Row {
    double delay;
    Verdict want;
  };
  const std::vector<Row> rows = {
      {0.001, Verdict::kOk},       {0.19, Verdict::kOk},     {0.24, Verdict::kOk},
      {0.27, Verdict::kNonStrict}, {0.4, Verdict::kBlocked}, {0.8, Verdict::kFailed},
      {2.0, Verdict::kFailed},
  };
  for (const Row& row : rows) {
    Evidence seen;
    seen.pace = Pace(0.1);
    seen.rounds = scaledRounds(roundsWithout({}, 21), 0.1);
    seen.rounds.firstConnected = seen.rounds.served[0].at - row.delay;
    CaseResult result;
    result.suiteCase = &caseById("schedule.first-served");
    stationCase(result).judged()->judge(seen, result);
    EXPECT_EQ(result.verdict, row.want) << row.delay << " s: " << result.message;
  }
}

// --list --json: one object a case, the fields as --help names them.
TEST(ConformListTest, JsonListsEachCaseAsAnObject) {
  const ParseOutcome outcome =
      parseCommandLine(commandTable(), {"conform", "--list", "--json", "--cases", "end"});
  ASSERT_TRUE(outcome.invocation) << outcome.error;
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  ASSERT_NE(out, nullptr);
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(runConform(*outcome.invocation, out, err), 0);
  std::fflush(out);
  std::rewind(out);
  std::string text;
  for (int c; (c = std::fgetc(out)) != EOF;) text += static_cast<char>(c);
  std::fclose(out);
  std::fclose(err);
  EXPECT_EQ(text.substr(0, text.find('\n')),
            "{\"id\":\"end.half-close\",\"group\":\"end\",\"title\":\"" +
                caseById("end.half-close").rule +
                "\",\"rule\":\"docs/protocol.md#framing-zero-byte-receive\","
                "\"station_command\":true}");
  std::size_t lines = 0;
  for (char c : text) lines += c == '\n';
  EXPECT_EQ(lines, selectCases("end").size());
}

TEST(ConformCommandLineTest, ConformTakesItsOptions) {
  const ParseOutcome outcome = parseCommandLine(
      commandTable(), {"conform", "--cases", "wire,end.*", "--junit=r.xml", "--station-command",
                       "wine64 basestation.exe", "--verbose", "--json", "--port", "1811",
                       "--start-timeout", "2.5", "--strict", "--pace", "0.25"});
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
  EXPECT_EQ(invocation.conform.startSeconds, 2.5);
  EXPECT_TRUE(invocation.conform.strict);
  EXPECT_EQ(invocation.conform.pace, 0.25);
  // Untold, the pace is the protocol's.
  const ParseOutcome plain = parseCommandLine(commandTable(), {"conform"});
  ASSERT_TRUE(plain.invocation) << plain.error;
  EXPECT_FALSE(plain.invocation->conform.pace);
}

TEST(ConformCommandLineTest, MistakesAreRefused) {
  const std::vector<std::vector<std::string>> refused = {
      {"cnx", "--cases", "wire"},              // conform options elsewhere
      {"conform", "cnx"},                      // no requests
      {"conform", "--raw"},                    // nothing to show raw
      {"conform", "--station-command="},       // an empty command
      {"conform", "--list=yes"},               // a switch with a value
      {"cnx", "conform"},                      // conform after requests
      {"conform", "--start-timeout", "0"},     // no wait at all
      {"conform", "--start-timeout", "soon"},  // no number
      {"cnx", "--start-timeout", "5"},         // conform's option elsewhere
      {"conform", "--pace", "0"},              // no pace at all
      {"conform", "--pace", "-0.1"},           // time running backwards
      {"conform", "--pace", "0.05"},           // quicker than the machine can judge
      {"conform", "--pace", "1.5"},            // slower than the protocol
      {"conform", "--pace", "fast"},           // no number
      {"conform", "--pace", "nan"},            // not a number either
      {"conform", "--pace", "0.1s"},           // a unit it does not take
      {"conform", "--pace="},                  // nothing
      {"cnx", "--pace", "0.1"},                // conform's option elsewhere
  };
  for (const auto& args : refused) {
    const ParseOutcome outcome = parseCommandLine(commandTable(), args);
    EXPECT_FALSE(outcome.invocation) << args.front() << " " << args.back();
    EXPECT_FALSE(outcome.error.empty());
  }
}

// Slips refused before anything runs, each with status 2 and the reason.
TEST(ConformCommandLineTest, SlipsAreRefusedBeforeTheRun) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> slips = {
      {{"conform", "--station-command", "true", "--host", "example.org"}, "--host example.org"},
      {{"conform", "--cases", "wire.*,"}, "empty pattern"},
      {{"conform", "--one-at-a-time"}, "give it with --station-command"},
      {{"conform", "--client-command", "true", "--one-at-a-time"}, "give one or the other"},
      {{"conform", "--client-command", "true", "--pace", "0.1"},
       "a handset's patience is judged against the real station's"},
      {{"conform", "--cases", "nothing"}, "no case matches"},
      {{"conform", "--station-command", "true", "--junit", ::testing::TempDir() + "no/r.xml"},
       "cannot write"},
  };
  for (const auto& [args, words] : slips) {
    const ParseOutcome outcome = parseCommandLine(commandTable(), args);
    ASSERT_TRUE(outcome.invocation) << outcome.error;
    const std::string errPath = ::testing::TempDir() + "conform_slip.txt";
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

// Results of each kind the reports tell apart: OK, FAILED on bytes,
// INFORMATIONAL, FAILED on a run's end (in words), and BLOCKED by another
// case; in table order.
std::vector<CaseResult> sampleResults() {
  std::vector<CaseResult> results(5);
  results[0].suiteCase = &conformCases().front();
  results[0].wireLog.add(WireEvent{1000, 1, WireAct::kRequest, "S6CNX RQI11", ""});
  results[1].suiteCase = &caseById("wire.call-busy");
  results[1].note(Verdict::kFailed, "the reply to S4CALLS75550002I13I221 differs");
  results[1].differ("S4BUSYS75550002I13I221", std::string("S4BUSY\0\xe9\\\"", 10));
  results[1].reproduce = reproduceCommand(stationCase(results[1]), kDefaultHost, STATION_PORT);
  results[2].suiteCase = &*selectCases("malformed.string-past-end").front();
  results[2].note(Verdict::kInformational, "answered <it> & more");
  results[3].suiteCase = &*selectCases("end.port-taken").front();
  results[3].note(Verdict::kFailed, "the end of the run differs");
  results[3].expected = "status 1";
  results[3].received = "status 0; standard error a\\x1B\\n";
  results[3].described = true;
  results[4].suiteCase = &*selectCases("end.reset-pending").front();
  results[4].block("wire.cnx-rq", "client 1 lost its connection in wire.cnx-rq");
  return results;
}

// The JUnit report of `results` and the cases `leftOut`, as written.
std::string junitOf(const std::vector<CaseResult>& results, const std::vector<LeftOut>& leftOut,
                    double seconds) {
  const std::string path = ::testing::TempDir() + "conform_report.xml";
  std::string error;
  EXPECT_TRUE(writeConformJunit(path, results, leftOut, seconds, error)) << error;
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  std::remove(path.c_str());
  return text.str();
}

// A FAILED wire case's command line sends exactly the suite's requests again,
// each word safe to paste into a POSIX shell.
TEST(ConformReportTest, ReproduceCommandSendsTheCaseRequestsQuotedForAShell) {
  struct Row {
    const char* id;
    std::string host;
    int port;
    std::string want;  // empty: no client's requests reproduce it
  };
  const std::vector<Row> rows = {
      {"wire.call-busy", kDefaultHost, STATION_PORT,
       "handset --no-reconnect raw S4CALLS75550002I13I221 --expect 'raw S4BUSYS75550002I13I221'"},
      // Blanks and quotes become escapes inside the one quoted word.
      {"wire.cnx-rq", "my host's", 1811,
       "handset --host 'my host'\\''s' --port 1811 --no-reconnect raw 'S6CNX\\x20RQI11' "
       "--expect 'raw S6CNX\\x20OKI10I46976'"},
      {"wire.nul-in-argument", "10.0.0.2", STATION_PORT,
       "handset --host 10.0.0.2 --no-reconnect raw 'S4CALLS85550001\\0I13I221' --expect "
       "'raw S8ACCEPTEDS75550001I13I221'"},
      // The informational case has no expected reply.
      {"malformed.long-argument", kDefaultHost, STATION_PORT,
       "handset --no-reconnect raw S4CALLSN555000112345678901234567890123I10I10"},
      {"framing.request-101-bytes", kDefaultHost, STATION_PORT, ""},  // a step only listens
      {"schedule.pass-length", kDefaultHost, STATION_PORT, ""},       // judged
      {"end.half-close", kDefaultHost, STATION_PORT, ""},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(reproduceCommand(caseById(row.id), row.host, row.port), row.want) << row.id;
  }
  // Whatever the bytes of a case, the command is printable ASCII, and a
  // quote only opens or closes a word.
  for (const ConformCase& c : conformCases()) {
    const std::string command = reproduceCommand(c, "::1", 1810);
    std::size_t quotes = 0;
    for (const char ch : command) {
      EXPECT_TRUE(ch >= 0x20 && ch < 0x7F) << c.id << ": " << command;
      quotes += ch == '\'';
    }
    EXPECT_EQ(quotes % 2, 0u) << c.id << ": " << command;
    if (c.wire() != nullptr && c.id != "framing.request-101-bytes") {
      EXPECT_FALSE(command.empty()) << c.id;
    }
  }
}

// Durations from clocks read a hair apart round to zero, never to "-0.0".
TEST(ConformReportTest, NoReportShowsANegativeZero) {
  std::vector<CaseResult> results = sampleResults();
  results[0].seconds = -1e-9;
  results[4].seconds = -0.0;
  for (const std::string& text : {formatConformTable(results, -1e-9, true),
                                  formatConformJson(results, -1e-9), junitOf(results, {}, -1e-9)}) {
    EXPECT_EQ(text.find("-0.0"), std::string::npos) << text;
    EXPECT_NE(text.find("0.0"), std::string::npos) << text;
  }
  EXPECT_NE(formatConformRows(results, 0, 1).find(" OK" + std::string(16, ' ') + "0.0 s  CNX RQ"),
            std::string::npos)
      << formatConformRows(results, 0, 1);
}

// A run judged at another pace (--pace) says so wherever its result is read,
// so that it is never taken for a run at the protocol's pace; a run at the
// protocol's pace says nothing of it.
TEST(ConformReportTest, ARunAtAnotherPaceSaysSoInEveryReport) {
  const std::vector<CaseResult> results = sampleResults();
  EXPECT_NE(formatConformTail(results, 7.25, false, 0.1)
                .find("5 cases: 1 OK, 2 FAILED, 1 BLOCKED, 0 NON-STRICT, 1 INFORMATIONAL in 7.2 s "
                      "at pace 0.1\n"),
            std::string::npos)
      << formatConformTail(results, 7.25, false, 0.1);
  const std::string json = formatConformJsonSummary(results, 7.25, 0.1);
  EXPECT_NE(json.find(",\"pace\":0.1"), std::string::npos) << json;
  const std::string path = ::testing::TempDir() + "conform_pace.xml";
  std::string error;
  ASSERT_TRUE(writeConformJunit(path, results, {}, 7.25, error, 0.1)) << error;
  std::ifstream file(path);
  std::stringstream junit;
  junit << file.rdbuf();
  std::remove(path.c_str());
  EXPECT_NE(junit.str().find("<testsuites name=\"conform at pace 0.1\""), std::string::npos)
      << junit.str();
  for (const std::string& text :
       {formatConformTail(results, 7.25, false), formatConformJsonSummary(results, 7.25),
        junitOf(results, {}, 7.25)}) {
    EXPECT_EQ(text.find("pace"), std::string::npos) << text;
  }
}

TEST(ConformReportTest, TableShowsFailuresWithTheirBytesAndCountsAll) {
  const std::string table = formatConformTable(sampleResults(), 12.5, false);
  // Bytes escaped as wire text, words as they are; each case points to its
  // rule, and a wire case shows how to send its requests again.
  EXPECT_NE(table.find("wire.call-busy: FAILED: the reply to S4CALLS75550002I13I221 differs\n"
                       "  rule: docs/protocol.md#reply-call-busy\n"
                       "  expected: S4BUSYS75550002I13I221\n"
                       "  received: S4BUSY\\0\\xE9\\\\\"\n"
                       "  reproduce: handset --no-reconnect raw S4CALLS75550002I13I221 --expect "
                       "'raw S4BUSYS75550002I13I221'\n"),
            std::string::npos)
      << table;
  EXPECT_NE(table.find("end.port-taken: FAILED: the end of the run differs\n"
                       "  rule: docs/protocol.md#start-port-taken\n"
                       "  expected: status 1\n  received: status 0; standard error a\\x1B\\n\n"),
            std::string::npos)
      << table;
  EXPECT_NE(table.find("end.reset-pending: BLOCKED: not run: client 1 lost its connection in "
                       "wire.cnx-rq\n"),
            std::string::npos);
  EXPECT_NE(
      table.find("5 cases: 1 OK, 2 FAILED, 1 BLOCKED, 0 NON-STRICT, 1 INFORMATIONAL in 12.5 s"),
      std::string::npos);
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
  EXPECT_NE(json.find("\"failed\":2,\"blocked\":1,"), std::string::npos);
}

// JSON holds bytes as every --json output does: a byte a code point, not the
// text report's escapes; a run's end in its words.
TEST(ConformReportTest, JsonHoldsExpectedAndReceivedAsBytes) {
  const std::string json = formatConformJson(sampleResults(), 12.5);
  EXPECT_NE(json.find("\"rule\":\"docs/protocol.md#reply-call-busy\",\"result\":\"FAILED\""),
            std::string::npos)
      << json;
  EXPECT_NE(json.find("\"expected\":\"S4BUSYS75550002I13I221\","
                      "\"received\":\"S4BUSY\\u0000\\u00e9\\\\\\\"\","
                      "\"reproduce\":\"handset --no-reconnect raw S4CALLS75550002I13I221 "
                      "--expect 'raw S4BUSYS75550002I13I221'\""),
            std::string::npos)
      << json;
  EXPECT_NE(json.find("\"expected\":\"status 1\",\"received\":\"status 0; standard error "
                      "a\\\\x1B\\\\n\""),
            std::string::npos)
      << json;
}

TEST(ConformReportTest, JunitHasASuiteAGroupWithItsCounts) {
  // A case left out for want of --station-command is skipped in its group,
  // in table order, saying why.
  const std::string xml = junitOf(sampleResults(), {leftOutFor(caseById("end.half-close"))}, 12.5);
  EXPECT_NE(xml.find("<testsuites name=\"conform\" tests=\"6\" failures=\"2\" errors=\"0\" "
                     "time=\"12.500\">"),
            std::string::npos)
      << xml;
  // BLOCKED is skipped with its cause, counted in its suite.
  EXPECT_NE(xml.find("<testsuite name=\"conform.end\" tests=\"3\" failures=\"1\" errors=\"0\" "
                     "time=\"0.000\" skipped=\"2\">"),
            std::string::npos)
      << xml;
  EXPECT_NE(xml.find("<skipped message=\"not run: needs --station-command: a fresh station whose "
                     "one client half-closes\"/>"),
            std::string::npos)
      << xml;
  EXPECT_LT(xml.find("name=\"end.half-close: "), xml.find("name=\"end.reset-pending: "));
  EXPECT_NE(xml.find("<skipped message=\"not run: client 1 lost its connection in "
                     "wire.cnx-rq\"/>"),
            std::string::npos);
  EXPECT_NE(xml.find("<testsuite name=\"conform.wire\" tests=\"2\" failures=\"1\""),
            std::string::npos);
  EXPECT_NE(xml.find("<failure message=\"the end of the run differs\">the end of the run "
                     "differs\nexpected: status 1\nreceived: status 0; standard error a\\x1B\\n\n"
                     "rule: docs/protocol.md#start-port-taken\n</failure>"),
            std::string::npos)
      << xml;
  EXPECT_NE(xml.find("received: S4BUSY\\0\\xE9\\\\&quot;\nrule: docs/protocol.md#reply-call-busy\n"
                     "reproduce: handset --no-reconnect raw S4CALLS75550002I13I221 --expect "
                     "&apos;raw S4BUSYS75550002I13I221&apos;\n</failure>"),
            std::string::npos)
      << xml;
  EXPECT_NE(xml.find("<system-out>INFORMATIONAL: answered &lt;it&gt; &amp; more\n</system-out>"),
            std::string::npos);
  // Each suite holds its own cases.
  EXPECT_LT(xml.find("conform.wire\" tests"), xml.find("name=\"wire.cnx-rq: "));
  EXPECT_LT(xml.find("name=\"wire.cnx-rq: "), xml.find("conform.malformed\" tests"));
  EXPECT_LT(xml.find("conform.end\" tests"), xml.find("name=\"end.port-taken: "));
}

// A report is written whole or not at all, under the name given and no other.
TEST(ConformReportTest, JunitIsWrittenWholeUnderItsOwnNameOnly) {
  const std::string folder = ::testing::TempDir();
  const std::string path = folder + "conform_whole.xml";
  std::string error;
  ASSERT_TRUE(checkOutputPath(path, error)) << error;
  ASSERT_TRUE(writeConformJunit(path, sampleResults(), {}, 1, error)) << error;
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

// Rows are printed in table order, each once the session that observes it
// has ended and only once; what no session saw is BLOCKED, and a FAILED
// wire case carries its command line.
TEST(ConformReportTest, DecidedRowsComeOutAsTheirSessionsEnd) {
  std::vector<CaseResult> results(3);
  results[0].suiteCase = &caseById("wire.call-busy");
  results[0].note(Verdict::kFailed, "the reply differs");
  results[0].observed = true;
  results[1].suiteCase = &caseById("schedule.pass-length");  // main session, not seen
  results[2].suiteCase = &caseById("end.port-taken");        // the last session
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  const auto printed = [&] {
    std::fflush(out);
    std::rewind(out);
    std::string text;
    for (int c; (c = std::fgetc(out)) != EOF;) text += static_cast<char>(c);
    return text;  // read to the end: the next rows follow it
  };
  DecidedRows rows(false, out);
  // The main session ended: its cases are settled and printed.
  std::size_t settled = settle(results, 0, 2, "the main session ended", kDefaultHost, STATION_PORT);
  rows.print(results, settled);
  const std::string first = printed();
  EXPECT_NE(first.find("wire.call-busy"), std::string::npos) << first;
  EXPECT_NE(first.find("schedule.pass-length"), std::string::npos) << first;
  EXPECT_EQ(first.find("end.port-taken"), std::string::npos) << first;
  EXPECT_EQ(results[0].reproduce,
            reproduceCommand(caseById("wire.call-busy"), kDefaultHost, STATION_PORT));
  EXPECT_EQ(results[1].verdict, Verdict::kBlocked);
  EXPECT_EQ(results[1].message, "not run: the main session ended");
  EXPECT_EQ(results[2].verdict, Verdict::kOk);  // its session has yet to run

  rows.print(results, settled);  // nothing new decided
  settled = settle(results, settled, 3, "the port was never taken", kDefaultHost, STATION_PORT);
  rows.print(results, settled);
  const std::string rest = printed().substr(first.size());
  std::fclose(out);
  EXPECT_EQ(rest.find("wire.call-busy"), std::string::npos) << rest;
  EXPECT_NE(rest.find("end.port-taken"), std::string::npos) << rest;
  EXPECT_EQ(results[2].message, "not run: the port was never taken");
}

TEST(ConformReportTest, AnUnwritableReportIsToldByItsOwnName) {
  const std::string path = ::testing::TempDir() + "no-such-folder/r.xml";
  std::string error;
  EXPECT_FALSE(checkOutputPath(path, error));
  EXPECT_EQ(error.rfind("cannot write " + path + ": ", 0), 0u) << error;
  error.clear();
  EXPECT_FALSE(writeConformJunit(path, sampleResults(), {}, 1, error));
  EXPECT_EQ(error.rfind("cannot write " + path + ": ", 0), 0u) << error;
  EXPECT_EQ(error.find(".cases"), std::string::npos) << error;
  EXPECT_EQ(error.find(".partial"), std::string::npos) << error;
}

}  // namespace
}  // namespace basestation

// Where the stations run, which cases each takes, and the order the rows of
// cases decided one by one come out in.
#include "tools/handset/station_suite/station_plan.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "protocol/station_constants.h"
#include "tools/handset/cli/command_line.h"
#include "tools/handset/station_suite/case.h"
#include "tools/handset/station_suite/results.h"
#include "tools/handset/station_suite/suite.h"
#include "tools/handset/suite/decided_rows.h"

namespace basestation {
namespace {

// Ownership is tested first: with own false the result is kRunning whatever the port says. For an
// own station a port in the command outranks available networks, so true, true, true gives kPorts,
// and kInRow is left for the case where neither is possible.
TEST(StationPlacementTest, ChoosesByWhatTheCommandAndTheMachineAllow) {
  struct Row {
    bool own, takesPort, networks;
    Placement want;
  };
  const Row rows[] = {
      {false, false, false, Placement::kRunning},
      {false, true, true, Placement::kRunning},  // --host: nothing changes
      {true, false, true, Placement::kNamespaces},
      {true, true, true, Placement::kPorts},  // the user asked for a port
      {true, true, false, Placement::kPorts},
      {true, false, false, Placement::kInRow},  // neither: one station at a time
  };
  for (const Row& row : rows) {
    EXPECT_EQ(choosePlacement(row.own, row.takesPort, row.networks), row.want)
        << row.own << row.takesPort << row.networks;
  }
}

TEST(StationPlacementTest, PortMarksAreReplacedEverywhere) {
  // Just the exact lower-case, closed mark counts, so {PORT} and an unclosed {port leave the
  // command without one.
  EXPECT_FALSE(takesPort("basestation"));
  EXPECT_FALSE(takesPort("station {PORT} {port"));
  EXPECT_TRUE(takesPort("station --port {port}"));
  EXPECT_EQ(withPort("station --port {port} --log p{port}.txt", 40123),
            "station --port 40123 --log p40123.txt");
  EXPECT_EQ(withPort("basestation", 1810), "basestation");
  // Marks that touch are still replaced separately: port 7 put in twice gives 77.
  EXPECT_EQ(withPort("{port}{port}", 7), "77");
}

// Adds up the steps of the part's cases. Each entry must be a wire case, because the result of
// wire() is dereferenced; a part without cases gives 0.
std::size_t stepsOf(const MainPart& part) {
  std::size_t steps = 0;
  for (const CaseResult* r : part.wire) steps += stationCase(*r).wire()->steps.size();
  return steps;
}

class MainSplitTest : public ::testing::Test {
 protected:
  MainSplitTest() : results_(selectCases("*")) {}
  Results results_;
};

// Every wire case on exactly one station, in table order within each; the
// one with the rounds holds no more than its clients ask in two turns each;
// the first share is short, so the table's first rows come early.
TEST_F(MainSplitTest, EveryCaseOnceInTableOrderAndTheRoundsNotLengthened) {
  const std::vector<CaseResult*> wire = results_.wireCases();
  for (const bool rounds : {true, false}) {
    const std::vector<MainPart> parts = splitMainSession(wire, rounds, true);
    // An assertion rather than an expectation, since parts[1] is indexed further down and must
    // exist.
    ASSERT_GE(parts.size(), 3u) << rounds;
    std::vector<CaseResult*> seen;
    int silent = 0, withRounds = 0;
    for (const MainPart& part : parts) {
      for (std::size_t i = 1; i < part.wire.size(); ++i) {
        // Addresses stand in for table positions, because the results lie in one vector. The
        // strict comparison also rejects the same case twice in a row.
        EXPECT_LT(part.wire[i - 1], part.wire[i]) << "out of table order";
      }
      seen.insert(seen.end(), part.wire.begin(), part.wire.end());
      silent += part.silence;
      withRounds += part.rounds;
      if (part.rounds) {
        EXPECT_LE(stepsOf(part), 2 * STATION_CAPACITY);
        for (const CaseResult* r : part.wire) EXPECT_NE(caseGroup(r->suiteCase->id), "wire");
      }
    }
    // The sets show that no case is lost or added but hide repeats. The size check below catches
    // those: A, B, A has the same set as A, B, but three entries against two.
    EXPECT_EQ(std::set<CaseResult*>(seen.begin(), seen.end()),
              std::set<CaseResult*>(wire.begin(), wire.end()));
    EXPECT_EQ(seen.size(), wire.size());
    EXPECT_EQ(silent, 1);
    EXPECT_EQ(withRounds, rounds ? 1 : 0);
    // With rounds, the share that begins the table is expected at index 1, otherwise at index 0.
    // It must also be the one holding the silent client.
    const MainPart& first = parts[rounds ? 1 : 0];
    EXPECT_EQ(first.wire.front()->suiteCase->id, "wire.cnx-rq");
    EXPECT_LE(stepsOf(first), 4u);
    EXPECT_TRUE(first.silence);
  }
}

// Silence alone or rounds alone is enough to need one station, even with no cases; with neither,
// the split is empty.
TEST_F(MainSplitTest, ASelectionWithoutWireCasesStillHasItsSilentClient) {
  const std::vector<MainPart> parts = splitMainSession({}, false, true);
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_TRUE(parts[0].silence);
  EXPECT_TRUE(parts[0].wire.empty());
  EXPECT_TRUE(splitMainSession({}, false, false).empty());
  const std::vector<MainPart> held = splitMainSession({}, true, false);
  ASSERT_EQ(held.size(), 1u);
  EXPECT_TRUE(held[0].rounds);
}

// Rows come in table order: a case decided early waits for those before it,
// and each is printed once.
TEST(DecidedRowsTest, DecidedOneByOneTheRowsComeInTableOrder) {
  std::vector<const ConformCase*> cases;
  // The outer loop runs over the ids, so the indexes 0, 1 and 2 used below follow this list.
  // Pointers to the table's entries are kept, so the table must outlive the board.
  for (const char* id : {"wire.cnx-rq", "wire.call-busy", "end.port-taken"}) {
    for (const ConformCase& c : conformCases()) {
      if (c.id == id) cases.push_back(&c);
    }
  }
  Results board(cases);
  std::vector<CaseResult>& results = board.all();
  for (CaseResult& result : results) result.observed = true;
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  std::string text;
  // Returns just what was written since the last call, by rereading the whole file and cutting off
  // the length already seen. The flush and rewind are needed to turn from writing to reading;
  // reading up to EOF leaves the stream at its end, where C allows writing to resume.
  const auto printed = [&] {
    std::fflush(out);
    std::rewind(out);
    std::string all;
    for (int c; (c = std::fgetc(out)) != EOF;) all += static_cast<char>(c);
    const std::string fresh = all.substr(text.size());
    text = all;
    return fresh;
  };
  DecidedRows rows(false, out);
  std::size_t settled = 0;
  // The value settle returns is the start of its next call, so progress carries over from one show
  // to the next.
  const auto show = [&](std::size_t upTo, const std::string& why) {
    settled = settle(results, settled, upTo, why, kDefaultHost, STATION_PORT);
    rows.print(results, upTo);
  };
  // Deciding index 1 first leaves a gap at 0, so the decided prefix is still empty. Once index 0
  // is decided too, the prefix covers both and their rows come out together.
  board.decide(results[1]);
  show(board.decidedPrefix(), "");
  EXPECT_EQ(printed(), "") << "the second waits for the first";
  board.decide(results[0]);
  show(board.decidedPrefix(), "");
  const std::string two = printed();
  EXPECT_NE(two.find("wire.cnx-rq"), std::string::npos) << two;
  EXPECT_LT(two.find("wire.cnx-rq"), two.find("wire.call-busy")) << two;
  EXPECT_EQ(two.find("end.port-taken"), std::string::npos) << two;
  show(board.decidedPrefix(), "");
  EXPECT_EQ(printed(), "") << "nothing new decided, nothing printed";
  // The third case is never decided. Passing the full size instead of the decided prefix forces
  // its row out, as blocked, with the reason appended to "not run: ".
  results[2].observed = false;
  show(results.size(), "the run was interrupted");
  const std::string last = printed();
  std::fclose(out);
  EXPECT_NE(last.find("end.port-taken"), std::string::npos) << last;
  EXPECT_EQ(last.find("wire.call-busy"), std::string::npos) << last;
  EXPECT_EQ(results[2].verdict, Verdict::kBlocked);
  EXPECT_EQ(results[2].message, "not run: the run was interrupted");
}

}  // namespace
}  // namespace basestation

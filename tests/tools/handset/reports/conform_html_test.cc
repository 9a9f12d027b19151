// The conformance page's timeline drawn from the cases' wire logs: a lane
// per connection in each session, its events as marks, a line copied into
// several logs once, and a failed case's marks (a schedule case's replies
// too) leading to its row; for the handset suite, case by case.
#include "tools/handset/reports/conform_html.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/handset/station_suite/suite.h"
#include "tools/handset/wire/station_timing.h"

namespace basestation {
namespace {

CaseResult result(std::size_t index, Verdict verdict, const std::vector<WireEvent>& log) {
  CaseResult r;
  r.suiteCase = &conformCases()[index];
  r.verdict = verdict;
  for (const WireEvent& event : log) r.wireLog.add(event);
  return r;
}

WireEvent at(long long millis, int client, WireAct act, const std::string& bytes = "") {
  return WireEvent{millis * 1000, client, act, bytes,
                   act == WireAct::kConnected ? "connected" : ""};
}

std::string kinds(const TimelineLane& lane) {
  std::string text;
  for (const TimelineMark& mark : lane.marks) {
    text += std::string(text.empty() ? "" : " ") + markKindName(mark.kind) + "@" +
            std::to_string(mark.row);
  }
  return text;
}

TEST(ConformHtml, ReadsLanesAndMarksFromTheWireLogs) {
  const std::vector<CaseResult> results = {
      // Session one: two clients connected within a millisecond, so the
      // log lists client 2 first; the second case's log repeats a line.
      result(0, Verdict::kOk,
             {at(10, 2, WireAct::kConnected), at(10, 1, WireAct::kConnected),
              at(30, 1, WireAct::kRequest, "S6CNX RQI11"),
              at(1030, 1, WireAct::kReply, "S6CNX OKI10I46976"),
              at(1040, 2, WireAct::kRequest, "S6CNX RQI11")}),
      result(
          1, Verdict::kFailed,
          {at(1040, 2, WireAct::kRequest, "S6CNX RQI11"), at(5030, 2, WireAct::kReply, "S0I10I10"),
           WireEvent{5100000, 0, WireAct::kStationEnded, "", "status 1"},
           at(9000, 2, WireAct::kReset)}),
      // A schedule case names whom each reply went to.
      result(2, Verdict::kFailed, {at(1030, 1, WireAct::kServed)}),
      // Session two: client 1 again, half-closed, then closed by the station.
      result(3, Verdict::kNonStrict,
             {at(20000, 1, WireAct::kConnected), at(20100, 1, WireAct::kRequest, "S6CNX RQI11"),
              at(21000, 1, WireAct::kReply, "S6CNX OKI10I46976"), at(21500, 1, WireAct::kHalfClose),
              at(29000, 1, WireAct::kClosedByStation)}),
  };
  ReportModel model;
  fillConformReport(results, model);
  ASSERT_EQ(model.rows().size(), 4u);
  EXPECT_EQ(model.rows()[1].result, "FAILED");
  EXPECT_EQ(model.rows()[1].tone, RowTone::kFailed);
  EXPECT_EQ(model.rows()[3].tone, RowTone::kNotice);
  const ConnectionTimeline& timeline = model.timeline();
  ASSERT_EQ(timeline.lanes.size(), 3u);
  EXPECT_EQ(timeline.lanes[0].name, "client 1");
  EXPECT_EQ(timeline.lanes[1].name, "client 2");
  EXPECT_EQ(timeline.lanes[2].name, "client 1 (2)");
  // The schedule case's failure leads to client 1's first reply.
  EXPECT_EQ(kinds(timeline.lanes[0]), "connect@0 request@0 accepted@2");
  // The repeated request counts once, and belongs to the failed case.
  EXPECT_EQ(kinds(timeline.lanes[1]), "connect@0 request@1 accepted@1 reset@1");
  EXPECT_EQ(kinds(timeline.lanes[2]), "connect@3 request@3 accepted@3 close@3 close@3");
  // Passes behind each session, from its first reply to its last event.
  ASSERT_EQ(timeline.grids.size(), 2u);
  EXPECT_DOUBLE_EQ(timeline.grids[0].from, 1.030);
  EXPECT_DOUBLE_EQ(timeline.grids[0].to, 9.000);
  EXPECT_DOUBLE_EQ(timeline.grids[0].period, kPassSeconds);
  EXPECT_DOUBLE_EQ(timeline.grids[1].from, 21.000);
  // At --pace 0.1 the passes drawn are a quick station's.
  ReportModel quick;
  fillConformReport(results, quick, false, 0.1);
  ASSERT_EQ(quick.timeline().grids.size(), 2u);
  EXPECT_DOUBLE_EQ(quick.timeline().grids[0].period, 0.4);
}

TEST(ConformHtml, CaseByCaseEachCaseIsAGroupOfItsOwnConnections) {
  // Two cases run side by side, each with a client 1 of its own at the same
  // seconds; the second connects again.
  const std::vector<CaseResult> results = {
      result(0, Verdict::kInformational,
             {at(18000, 1, WireAct::kConnected), at(18010, 1, WireAct::kRequest, "S6CNX RQI11"),
              at(18011, 1, WireAct::kReply, "S6CNX OKI10I46976"), at(18012, 1, WireAct::kReset),
              WireEvent{18013000, 1, WireAct::kNote, "", "serve: a word of its own"}}),
      result(1, Verdict::kFailed,
             {at(18000, 1, WireAct::kConnected), at(18010, 1, WireAct::kRequest, "S6CNX RQI11"),
              at(18020, 1, WireAct::kClose), at(19000, 2, WireAct::kConnected),
              at(19010, 2, WireAct::kRequest, "S6CNX RQI11"),
              at(19020, 2, WireAct::kReply, "S6CNX OKI10I46976"),
              at(19030, 2, WireAct::kClosedByClient)}),
  };
  ReportModel model;
  fillConformReport(results, model, true);
  const ConnectionTimeline& timeline = model.timeline();
  ASSERT_EQ(timeline.groups.size(), 2u);
  EXPECT_EQ(timeline.groups[0].name, conformCases()[0].id);
  EXPECT_EQ(timeline.groups[0].row, 0);
  EXPECT_EQ(timeline.groups[1].name, conformCases()[1].id);
  EXPECT_EQ(timeline.groups[1].row, 1);
  ASSERT_EQ(timeline.groups[0].lanes, (std::vector<std::size_t>{0}));
  ASSERT_EQ(timeline.groups[1].lanes, (std::vector<std::size_t>{1, 2}));
  // Every mark of a lane is its own case's; a line both logs share is
  // drawn in each; the first reply on a connection is its acceptance.
  std::vector<std::string> lanes;
  for (const TimelineLane& lane : timeline.lanes) lanes.push_back(lane.name + ": " + kinds(lane));
  EXPECT_EQ(lanes, (std::vector<std::string>{
                       "connection 1: connect@0 request@0 accepted@0 reset@0",
                       "connection 1: connect@1 request@1 close@1",
                       "connection 2: connect@1 request@1 accepted@1",
                   }));
  // Serve is no station of passes.
  EXPECT_TRUE(timeline.grids.empty());
}

}  // namespace
}  // namespace basestation

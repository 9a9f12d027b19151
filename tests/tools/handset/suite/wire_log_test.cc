// A wire log's events and their text view: each act's line as the text log,
// JSON and JUnit show it, logs of clients side by side merged in time order,
// and the size the caps are measured by.
#include "tools/handset/suite/wire_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/handset/suite/board.h"

namespace basestation {
namespace {

TEST(WireLog, EachActHasItsLine) {
  struct Row {
    WireEvent event;
    const char* line;
  };
  const std::vector<Row> rows = {
      {{1000, 1, WireAct::kConnected, "", "connected to station 2"},
       "0.001 client 1 connected to station 2"},
      {{30000, 2, WireAct::kRequest, "S6CNX RQI11", ""}, "0.030 client 2 > S6CNX RQI11"},
      {{1030400, 2, WireAct::kReply, std::string("S1\nI10I10", 9), ""},
       "1.030 client 2 < S1\\x0AI10I10"},
      {{2000000, 3, WireAct::kClose, "", ""}, "2.000 client 3 close"},
      {{2000000, 3, WireAct::kHalfClose, "", ""}, "2.000 client 3 half-close"},
      {{2000000, 3, WireAct::kReset, "", ""}, "2.000 client 3 reset"},
      {{2000000, 3, WireAct::kClosedByStation, "", ""}, "2.000 client 3 closed by the station"},
      {{2000000, 3, WireAct::kClosedByClient, "", ""}, "2.000 client 3 closed by the client"},
      {{2500000, 1, WireAct::kFailed, "S0I10", "send failed: "},
       "2.500 client 1 send failed: S0I10"},
      {{12345000, 4, WireAct::kServed, "", ""}, "12.345 client 4"},
      {{7000, 1, WireAct::kNote, "", "silent from here"}, "0.007 client 1 silent from here"},
      {{9000000, 0, WireAct::kStationEnded, "", "status 0"}, "9.000 station ended: status 0"},
      {{0, 0, WireAct::kCut, "", "(the wire log is cut here)"}, "(the wire log is cut here)"},
  };
  WireLog log;
  std::string text;
  for (const Row& row : rows) {
    EXPECT_EQ(eventLine(row.event), row.line);
    log.add(row.event);
    text += std::string(row.line) + "\n";
  }
  EXPECT_EQ(log.text(), text);
  EXPECT_EQ(log.textSize(), text.size());
}

// Kept in microseconds, so events of one millisecond stay apart on the
// page's timeline; the text log shows them rounded to milliseconds.
TEST(WireLog, TimesAreKeptInMicroseconds) {
  EXPECT_EQ(logMicros(1.0304), 1030400);
  EXPECT_EQ(logMicros(1.00000051), 1000001);
  EXPECT_EQ(logMicros(-0.0000001), 0);  // clocks read a hair apart
  EXPECT_DOUBLE_EQ(eventSeconds(WireEvent{1030400, 1, WireAct::kNote, "", ""}), 1.0304);
  EXPECT_EQ(eventLine(WireEvent{1030600, 1, WireAct::kNote, "", "x"}), "1.031 client 1 x");
}

// Clients side by side each log in order; merged, the events are in time
// order, those at one time in the order of their logs.
TEST(WireLog, MergedLogsAreInTimeOrder) {
  WireLog a, b;
  a.add({10000, 1, WireAct::kConnected, "", "connected"});
  a.add({50000, 1, WireAct::kRequest, "S6CNX RQI11", ""});
  b.add({10000, 2, WireAct::kConnected, "", "connected"});
  b.add({30000, 2, WireAct::kRequest, "S6CNX RQI11", ""});
  const WireLog merged = mergeLogs({a, b});
  EXPECT_EQ(merged.text(),
            "0.010 client 1 connected\n0.010 client 2 connected\n"
            "0.030 client 2 > S6CNX RQI11\n0.050 client 1 > S6CNX RQI11\n");
  EXPECT_EQ(merged.textSize(), merged.text().size());
}

// A connection that goes on after its case was decided (the lines reset as
// a session ends, on the session's thread) must not change the row printed
// when it was decided, nor write a log the printing thread reads.
TEST(WireLog, ADecidedCaseLogTakesNoMoreEvents) {
  Board board(std::vector<CaseResult>(2));
  WireLog& decided = board.all()[0].wireLog;
  WireLog& open = board.all()[1].wireLog;
  decided.add({1000, 1, WireAct::kRequest, "S6CNX RQI11", ""});
  board.decide(board.all()[0]);
  decided.add({2000, 1, WireAct::kReset, "", ""});
  open.add({2000, 2, WireAct::kReset, "", ""});
  EXPECT_EQ(decided.text(), "0.001 client 1 > S6CNX RQI11\n");
  EXPECT_EQ(open.text(), "0.002 client 2 reset\n");
}

}  // namespace
}  // namespace basestation

// The HTML report: what a station sent cannot change the page, results are
// counted and coloured, failed marks link to their rows, the page stays small
// whatever came, and the timeline's axis stays legible however long the run.
#include "tools/handset/output/html.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

namespace basestation {
namespace {

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

ReportRow row(const std::string& name, const std::string& result, RowTone tone) {
  ReportRow r;
  r.name = name;
  r.result = result;
  r.tone = tone;
  return r;
}

TEST(HtmlReport, BytesFromTheStationNeverBecomeMarkup) {
  const std::string hostile[] = {"<script>alert(1)</script>",
                                 "</svg><img src=x onerror=alert(1)>",
                                 "</pre></details></td></tr></table><b>",
                                 "\"' onmouseover=alert(1) x='",
                                 "<!-- -->&amp;<![CDATA[",
                                 std::string("\x01\x1b[31m\xff\0<i>", 12)};
  for (const std::string& bytes : hostile) {
    ReportModel model;
    model.summary.heading = "handset script " + bytes;
    model.summary.target = bytes;
    ReportRow r = row(bytes, bytes, RowTone::kFailed);
    r.title = r.message = r.expected = r.received = bytes;
    r.wireLog = "0.100 connection 1 < " + bytes + "\n";
    const int index = model.addRow(r);
    const std::size_t lane = model.addLane(bytes);
    model.addMark(lane, 0.1, MarkKind::kReply, bytes, index);
    const std::string page = htmlReport(model);
    // Only the page's own elements: one svg, one table, no script, no
    // element the bytes name.
    EXPECT_EQ(occurrences(page, "<svg"), 1u) << bytes;
    EXPECT_EQ(occurrences(page, "</svg>"), 1u) << bytes;
    EXPECT_EQ(occurrences(page, "</table>"), 1u) << bytes;
    EXPECT_EQ(occurrences(page, "</pre>"), 3u) << bytes;  // expected, received, log
    for (const char* tag : {"<script", "<img", "<b>", "<i>", "<!--", "<![CDATA", "\x1b", "\xff"}) {
      EXPECT_EQ(page.find(tag), std::string::npos) << tag << " from " << bytes;
    }
    // No attribute is closed early by a quote from the station.
    EXPECT_EQ(page.find("onmouseover=alert(1) x='\""), std::string::npos);
    EXPECT_EQ(page.find("' onmouseover"), std::string::npos);
  }
}

TEST(HtmlReport, CountsEveryResultInItsToneAndLinksFailedMarksToTheirRows) {
  ReportModel model;
  model.rowsHeading = "Cases";
  const int ok = model.addRow(row("a.first", "OK", RowTone::kPassed));
  ReportRow failed = row("a.second", "FAILED", RowTone::kFailed);
  failed.expected = "S6CNX OKI10I46976";
  failed.received = "S0I10I10";
  failed.wireLog = "0.500 client 1 > S6CNX RQI11\n0.900 client 1 < S0I10I10\n";
  const int bad = model.addRow(failed);
  model.addRow(row("b.third", "NON-STRICT", RowTone::kNotice));
  model.addRow(row("b.fourth", "OK", RowTone::kPassed));
  const std::size_t lane = model.addLane("client 1");
  model.addMark(lane, 0.5, MarkKind::kRequest, "CNX RQ", bad);
  model.addMark(lane, 0.2, MarkKind::kConnect, "connected", ok);
  model.addMark(lane, 0.9, MarkKind::kAccepted, "S0", bad);
  const std::string page = htmlReport(model);

  EXPECT_NE(page.find("<span class=\"count passed\" data-result=\"OK\" data-count=\"2\">2 OK"),
            std::string::npos);
  EXPECT_NE(page.find("class=\"count failed\" data-result=\"FAILED\" data-count=\"1\""),
            std::string::npos);
  EXPECT_NE(page.find("class=\"count notice\" data-result=\"NON-STRICT\" data-count=\"1\""),
            std::string::npos);
  // The failed row is open and its marks link to it; the passed one's do not.
  EXPECT_NE(page.find("<tr id=\"row-1\" class=\"row failed\">"), std::string::npos);
  EXPECT_NE(page.find("<details open>"), std::string::npos);
  EXPECT_EQ(occurrences(page, "href=\"#row-1\""), 2u);
  EXPECT_EQ(occurrences(page, "href=\"#row-"), 2u);
  EXPECT_NE(page.find("<a class=\"mark request failed\""), std::string::npos);
  EXPECT_NE(page.find("<g class=\"mark connect\" data-lane=\"1\" data-row=\"0\">"),
            std::string::npos);
  // Marks are kept in time order whatever order they came in.
  EXPECT_LT(page.find("mark connect"), page.find("mark request"));
  EXPECT_NE(page.find("<pre class=\"expected\">S6CNX OKI10I46976</pre>"), std::string::npos);
  // A wire log keeps its lines.
  EXPECT_NE(page.find("<pre class=\"log\">0.500 client 1 &gt; S6CNX RQI11\n"
                      "0.900 client 1 &lt; S0I10I10\n</pre>"),
            std::string::npos);
}

TEST(HtmlReport, StaysSmallWhateverCame) {
  ReportModel model;
  const std::string flood(64 * 1024, 'x');  // far beyond any one limit
  const std::string label(4096, 'x');
  for (int i = 0; i < 43; ++i) {
    ReportRow r = row("case." + std::to_string(i), "FAILED", RowTone::kFailed);
    r.message = r.expected = r.received = r.wireLog = flood;
    model.addRow(r);
  }
  for (int lane = 0; lane < 10; ++lane) {
    const std::size_t index = model.addLane("client " + std::to_string(lane + 1));
    for (int i = 0; i < 2000; ++i) model.addMark(index, i * 0.3, MarkKind::kReply, label, 0);
  }
  for (int i = 0; i < 2000; ++i) model.addRow(row(flood.substr(0, 200), "OK", RowTone::kPassed));
  const std::string page = htmlReport(model);
  EXPECT_LT(page.size(), 1000u * 1000u) << "rows " << model.rows().size();
  EXPECT_EQ(model.rows().size(), kMaxReportRows);
  EXPECT_EQ(model.rowsLeftOut(), 43 + 2000 - static_cast<long long>(kMaxReportRows));
  EXPECT_EQ(model.marksLeftOut(), 20000 - static_cast<long long>(kMaxTimelineMarks));
  // The counts stay exact, and the page says what it left out.
  EXPECT_NE(page.find("data-count=\"2000\">2000 OK"), std::string::npos);
  EXPECT_NE(page.find("more bytes left out"), std::string::npos);
  EXPECT_NE(page.find("room for wire logs is used up"), std::string::npos);
  EXPECT_NE(page.find(std::to_string(2043 - kMaxReportRows) + " more rows are left out"),
            std::string::npos);
  EXPECT_NE(page.find("later events are left out"), std::string::npos);
}

TEST(HtmlReport, WritingToAPlaceThatCannotHoldItSaysWhy) {
  ReportModel model;
  std::string problem;
  EXPECT_FALSE(writeHtmlReport(model, "no-such-folder/r.html", problem));
  EXPECT_EQ(problem, "cannot write no-such-folder/r.html: No such file or directory");
}

TEST(TimelineLayout, TicksAndPassesStayLegibleFromASecondToTenMinutes) {
  for (const double end : {0.0, 0.4, 3.0, 12.5, 59.0, 60.0, 61.0, 240.0, 600.0, 3600.0}) {
    const TimelineLayout layout = layoutTimeline(end);
    EXPECT_GE(layout.tickSeconds * layout.pixelsPerSecond, kMinTickPixels) << end;
    EXPECT_LE(layout.stripSeconds, kStripSeconds) << end;
    // Every strip is as wide as the page, so a pass keeps its width too.
    EXPECT_GE(4.0 * layout.pixelsPerSecond, 40.0) << end;
    EXPECT_GE(static_cast<double>(layout.strips) * layout.stripSeconds, end) << end;
    EXPECT_LT(static_cast<double>(layout.strips - 1) * layout.stripSeconds, std::max(end, 1.0))
        << end;
  }
  EXPECT_EQ(layoutTimeline(600).strips, 10u);
}

TEST(TimelineSvg, WrapsALongRunShowingInEachStripTheLanesAliveThere) {
  ConnectionTimeline timeline;
  timeline.lanes.push_back(
      {"client 1", {{1, MarkKind::kConnect, "", -1}, {130, MarkKind::kClose, "", -1}}});
  timeline.lanes.push_back(
      {"client 2", {{70, MarkKind::kConnect, "", -1}, {75, MarkKind::kReset, "", -1}}});
  timeline.grids.push_back(PassGrid{2, 14, 4});
  const std::string svg = timelineSvg(timeline, {});
  EXPECT_EQ(occurrences(svg, "<g class=\"strip\""), 3u);
  // Client 1 lives through all three strips, client 2 in the second only.
  EXPECT_EQ(occurrences(svg, "<g class=\"lane\" data-lane=\"1\">"), 3u);
  EXPECT_EQ(occurrences(svg, "<g class=\"lane\" data-lane=\"2\">"), 1u);
  EXPECT_EQ(occurrences(svg, "class=\"mark "), 4u);
  // Three passes of four seconds from 2 s to 14 s.
  const std::regex pass("data-pass=\"([0-9]+)\"");
  std::vector<std::string> passes;
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), pass); it != std::sregex_iterator();
       ++it) {
    passes.push_back((*it)[1]);
  }
  EXPECT_EQ(passes, (std::vector<std::string>{"1", "2", "3"}));
}

}  // namespace
}  // namespace basestation

// The HTML report: what a station sent cannot change the page, results are
// counted and coloured, a row shows its rule and reproduce line, failed marks
// link to their rows and every mark names its row, the page stays small
// whatever came, and the timeline's axis stays legible however long the run.
#include "tools/handset/reports/html.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

namespace basestation {
namespace {

// Counts matches that may overlap, because each search resumes one character after the last hit:
// "aa" occurs twice in "aaa". The tags and attributes passed here cannot overlap themselves, so
// for them this is the plain count.
std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// Sets just the three fields every test needs. The rule, reproduce line, log and the rest keep
// their defaults, and a test that wants them fills them in on the returned copy.
ReportRow row(const std::string& name, const std::string& result, RowTone tone) {
  ReportRow r;
  r.name = name;
  r.result = result;
  r.tone = tone;
  return r;
}

TEST(HtmlReport, BytesFromTheStationNeverBecomeMarkup) {
  // Each string tries to leave a different context: element text, the svg, the table and pre
  // elements, a quoted attribute, a comment or CDATA section. The last one needs its explicit
  // length, since building it from the bare literal would stop at the embedded zero byte and lose
  // the "<i>" after it.
  const std::string hostile[] = {"<script>alert(1)</script>",
                                 "</svg><img src=x onerror=alert(1)>",
                                 "</pre></details></td></tr></table><b>",
                                 "\"' onmouseover=alert(1) x='",
                                 "<!-- -->&amp;<![CDATA[",
                                 std::string("\x01\x1b[31m\xff\0<i>", 12)};
  for (const std::string& bytes : hostile) {
    ReportModel model;
    // The same bytes go into every text the model takes, from heading and target to row fields,
    // lane name and mark label, so one field written without escaping is enough to fail the checks
    // below.
    model.summary.heading = "handset script " + bytes;
    model.summary.target = bytes;
    ReportRow r = row(bytes, bytes, RowTone::kFailed);
    r.title = r.message = r.expected = r.received = r.rule = r.reproduce = bytes;
    r.wireLog = "0.100 connection 1 < " + bytes + "\n";
    const int index = model.addRow(r);
    const std::size_t lane = model.addLane(bytes);
    // Tying the mark to the failed row sends the bytes through the mark's own text and the row
    // name it quotes as well.
    model.addMark(lane, 0.1, MarkKind::kReply, bytes, index);
    const std::string page = htmlReport(model);
    // Only the page's own elements: one svg, one table, no script, no
    // element the bytes name.
    EXPECT_EQ(occurrences(page, "<svg"), 1u) << bytes;
    // Closing tags are counted too, because a string that holds "</svg>" or "</table>" could end
    // the element early without adding an opening tag.
    EXPECT_EQ(occurrences(page, "</svg>"), 1u) << bytes;
    EXPECT_EQ(occurrences(page, "</table>"), 1u) << bytes;
    EXPECT_EQ(occurrences(page, "</pre>"), 4u) << bytes;  // expected, received, reproduce, log
    // The last two entries are raw bytes, not tags: an escape character or a 0xFF must not reach
    // the page unchanged either.
    for (const char* tag : {"<script", "<img", "<b>", "<i>", "<!--", "<![CDATA", "\x1b", "\xff"}) {
      EXPECT_EQ(page.find(tag), std::string::npos) << tag << " from " << bytes;
    }
    // No attribute is closed early by a quote from the station.
    EXPECT_EQ(page.find("onmouseover=alert(1) x='\""), std::string::npos);
    // A single quote written as it came would leave this text on the page. Once it is escaped, a
    // semicolon stands before the space, so the search finds nothing.
    EXPECT_EQ(page.find("' onmouseover"), std::string::npos);
  }
}

TEST(HtmlReport, CountsEveryResultInItsToneAndLinksFailedMarksToTheirRows) {
  ReportModel model;
  model.rowsHeading = "Cases";
  // addRow returns the row's index, counted from 0. The marks below refer to rows by it, and it
  // becomes the number in the "row-1" ids and links.
  const int ok = model.addRow(row("a.first", "OK", RowTone::kPassed));
  ReportRow failed = row("a.second", "FAILED", RowTone::kFailed);
  failed.expected = "S6CNX OKI10I46976";
  failed.received = "S0I10I10";
  failed.wireLog = "0.500 client 1 > S6CNX RQI11\n0.900 client 1 < S0I10I10\n";
  const int bad = model.addRow(failed);
  model.addRow(row("b.third", "NON-STRICT", RowTone::kNotice));
  model.addRow(row("b.fourth", "OK", RowTone::kPassed));
  const std::size_t lane = model.addLane("client 1");
  // The marks go in as 0.5, 0.2, 0.9 on purpose, so that the order check further down has
  // something to sort.
  model.addMark(lane, 0.5, MarkKind::kRequest, "CNX RQ", bad);
  model.addMark(lane, 0.2, MarkKind::kConnect, "connected", ok);
  model.addMark(lane, 0.9, MarkKind::kAccepted, "S0", bad);
  const std::string page = htmlReport(model);

  // Two of the four rows have the result OK, so the count must be 2 both in the attribute and in
  // the visible words.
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
  // The same total without a row number shows that the two links to row 1 are all there are: the
  // failed row's marks at 0.5 and 0.9 link, the passed row's mark at 0.2 does not.
  EXPECT_EQ(occurrences(page, "href=\"#row-"), 2u);
  EXPECT_NE(page.find("<a class=\"mark request failed\""), std::string::npos);
  // A mark without a link is a plain group. Lanes are numbered from 1 here while rows count from
  // 0, so the first lane and first row read as 1 and 0.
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

// The row of `index` on `page`, from its <tr> to its </tr>.
std::string rowOf(const std::string& page, int index) {
  // The closing quote belongs to the search: without it, a look for row 1 would also match row 10.
  const std::size_t from = page.find("<tr id=\"row-" + std::to_string(index) + "\"");
  // An empty result makes the caller's checks fail with their own message, where substr would
  // throw on a start of npos.
  if (from == std::string::npos) return "";
  return page.substr(from, page.find("</tr>", from) - from);
}

TEST(HtmlReport, ARowShowsItsNameWordsWholeItsRuleLinkAndItsReproduceLine) {
  struct Case {
    const char* what;
    ReportRow row;
    std::vector<std::string> shown;   // in the row, in this order
    std::vector<std::string> absent;  // nowhere in the row
  };
  // Takes the row by value and returns the changed copy, which lets each table entry be built in a
  // single expression.
  const auto with = [](ReportRow r, const std::string& rule, const std::string& reproduce,
                       const std::string& log) {
    r.rule = rule;
    r.reproduce = reproduce;
    r.wireLog = log;
    return r;
  };
  // The entries cover the combinations that decide whether a row folds out: a log alone gives a
  // closed fold, a failure with a log an open one, a failure with just a reproduce line still an
  // open one, and a row with neither has no details element at all.
  const Case cases[] = {
      {"a passed case: its rule, nothing to reproduce",
       with(row("wire.call-busy", "OK", RowTone::kPassed), "docs/protocol.md#reply-call-busy", "",
            "0.1 client 1 connected\n"),
       {"<td class=\"name\"><span class=\"wire\">wire.call-busy</span></td>",
        "<div class=\"rule\">rule: <a href=\"docs/protocol.md#reply-call-busy\">"
        "docs/protocol.md#reply-call-busy</a></div>",
        "<details><summary>wire log</summary>"},
       {"reproduce"}},
      {"a failed wire case: its rule, then the command line quoted for a shell",
       with(row("wire.call-prefix", "FAILED", RowTone::kFailed), "docs/protocol.md#reply-call-busy",
            "handset --no-reconnect raw S4CALLS6555000I10I10 --expect 'raw S4BUSYS6555000I10I10'",
            "0.1 client 1 connected\n"),
       {"rule: <a href=\"docs/protocol.md#reply-call-busy\">", "<details open>",
        "reproduce<pre class=\"reproduce\">handset --no-reconnect raw S4CALLS6555000I10I10 "
        "--expect &apos;raw S4BUSYS6555000I10I10&apos;</pre>",
        "<pre class=\"log\">"},
       {}},
      {"a failure to reproduce without a log still folds out",
       with(row("end.reset", "FAILED", RowTone::kFailed), "", "handset --no-reconnect cnx", ""),
       {"<details open><summary>wire log</summary>",
        "<pre class=\"reproduce\">handset --no-reconnect cnx</pre>"},
       {"class=\"rule\"", "class=\"log\""}},
      {"an exchange: its line broken only between words, no rule",
       with(row("4: call 5550002", "MISMATCH", RowTone::kFailed), "", "", ""),
       {"<td class=\"name\"><span class=\"wire\">4:</span> <span class=\"wire\">call</span> "
        "<span class=\"wire\">5550002</span></td>"},
       {"class=\"rule\"", "reproduce", "<details"}},
  };
  for (const Case& c : cases) {
    ReportModel model;
    model.addRow(c.row);
    // The model is new for each case, so its one row has index 0. Cutting the page down to that
    // row keeps styles and legend from satisfying or spoiling a search.
    const std::string shown = rowOf(htmlReport(model), 0);
    std::size_t at = 0;
    for (const std::string& part : c.shown) {
      const std::size_t found = shown.find(part, at);
      EXPECT_NE(found, std::string::npos) << c.what << ": " << part << "\nin " << shown;
      // The next search starts behind this match, which is what enforces the order. A missing part
      // leaves the position alone, so the parts after it are still checked and reported.
      if (found != std::string::npos) at = found + part.size();
    }
    for (const std::string& part : c.absent) {
      EXPECT_EQ(shown.find(part), std::string::npos) << c.what << ": " << part;
    }
  }
}

TEST(HtmlReport, ARuleLinksUnderTheRulesUrlWhenOneIsGiven) {
  struct Case {
    std::string rulesUrl;
    std::string href;
  };
  const Case cases[] = {
      {"", "docs/protocol.md#reply-call-busy"},
      {"https://example.org/basestation",
       "https://example.org/basestation/docs/protocol.md#reply-call-busy"},
      {"file:///usr/share/doc/basestation/",
       "file:///usr/share/doc/basestation/docs/protocol.md#reply-call-busy"},
      {"https://example.org/a?b&c/",
       "https://example.org/a?b&amp;c/docs/protocol.md#reply-call-busy"},
  };
  for (const Case& c : cases) {
    ReportModel model;
    model.rulesUrl = c.rulesUrl;
    ReportRow r = row("wire.call-busy", "OK", RowTone::kPassed);
    r.rule = "docs/protocol.md#reply-call-busy";
    model.addRow(r);
    // The link leads there; its words stay the text report's pointer.
    EXPECT_NE(rowOf(htmlReport(model), 0)
                  .find("rule: <a href=\"" + c.href + "\">docs/protocol.md#reply-call-busy</a>"),
              std::string::npos)
        << c.rulesUrl;
  }
}

// The marks drawn in `svg` with their classes: "request failed@row"...
std::vector<std::string> markClasses(const std::string& svg) {
  const std::regex mark("class=\"mark ([a-z ]+)\" data-lane=\"[0-9]+\" data-row=\"([0-9]+)\"");
  std::vector<std::string> found;
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), mark); it != std::sregex_iterator();
       ++it) {
    found.push_back((*it)[1].str() + "@" + (*it)[2].str());
  }
  return found;
}

TEST(TimelineSvg, CaseByCaseEachCaseItsOwnLanesAndScaleRedOnlyWhereItFailed) {
  ReportModel model;
  model.rowsHeading = "Cases";
  // A passing case that ends with the station's reset, and a failed one with
  // a reconnect; both at the same seconds of the run, side by side.
  const int passed = model.addRow(row("client.reset", "INFORMATIONAL", RowTone::kNotice));
  const int failed = model.addRow(row("client.close", "FAILED", RowTone::kFailed));
  const std::size_t a = model.addGroup("client.reset", passed);
  const std::size_t lane1 = model.addLane("connection 1", static_cast<int>(a));
  model.addMark(lane1, 10.000, MarkKind::kConnect, "connected", passed);
  model.addMark(lane1, 10.004, MarkKind::kRequest, "CNX", passed);
  model.addMark(lane1, 10.008, MarkKind::kReset, "reset", passed);
  const std::size_t b = model.addGroup("client.close", failed);
  const std::size_t lane2 = model.addLane("connection 1", static_cast<int>(b));
  const std::size_t lane3 = model.addLane("connection 2", static_cast<int>(b));
  model.addMark(lane2, 10.001, MarkKind::kConnect, "connected", failed);
  model.addMark(lane2, 10.002, MarkKind::kClose, "close", failed);
  model.addMark(lane3, 14.0, MarkKind::kConnect, "connected", failed);
  model.addMark(lane3, 40.0, MarkKind::kClose, "close", failed);
  const std::string page = htmlReport(model);
  const std::string svg = page.substr(page.find("<svg"), page.find("</svg>") - page.find("<svg"));

  // A band per case, named by its id and linked to its row; each lane in
  // one band, named by its connection.
  EXPECT_EQ(occurrences(svg, "<g class=\"case\""), 2u);
  const std::size_t first =
      svg.find("<g class=\"case\" data-case=\"client.reset\" data-row=\"0\">");
  const std::size_t second =
      svg.find("<g class=\"case\" data-case=\"client.close\" data-row=\"1\">");
  ASSERT_NE(first, std::string::npos);
  ASSERT_NE(second, std::string::npos);
  const std::string reset = svg.substr(first, second - first);
  const std::string close = svg.substr(second);
  EXPECT_NE(reset.find("<a class=\"case-name\" href=\"#row-0\">"), std::string::npos);
  EXPECT_NE(close.find("<a class=\"case-name failed\" href=\"#row-1\">"), std::string::npos);
  EXPECT_EQ(occurrences(reset, ">connection 1</text>"), 1u);
  EXPECT_EQ(occurrences(close, ">connection 1</text>"), 1u);
  EXPECT_EQ(occurrences(close, ">connection 2</text>"), 1u);
  EXPECT_EQ(reset.find("data-row=\"1\""), std::string::npos);
  EXPECT_EQ(close.find("data-row=\"0\""), std::string::npos);

  // The short case on its own scale, in milliseconds from its first event;
  // the long one zoomed on its start beside the whole.
  EXPECT_EQ(occurrences(reset, "<g class=\"panel\""), 1u);
  EXPECT_NE(reset.find(">0 ms</text>"), std::string::npos);
  EXPECT_NE(reset.find(">8 ms</text>"), std::string::npos);
  EXPECT_NE(close.find("<g class=\"panel\" data-panel=\"zoom\">"), std::string::npos);
  EXPECT_NE(close.find("<g class=\"panel\" data-panel=\"whole\">"), std::string::npos);
  EXPECT_NE(close.find(">30 s</text>"), std::string::npos);
  EXPECT_NE(close.find("<title>29.999 s connection 2 close (client.close): close</title>"),
            std::string::npos);

  // Red only for the failed case: the passing case's reset is not, and every
  // mark of the failed case is, in each panel it shows in.
  EXPECT_EQ(markClasses(reset), (std::vector<std::string>{"connect@0", "request@0", "reset@0"}));
  EXPECT_EQ(markClasses(close),
            (std::vector<std::string>{"connect failed@1", "close failed@1", "connect failed@1",
                                      "close failed@1", "connect failed@1", "close failed@1"}));
  // What a reader sees: a reset's cross is not drawn in the failed red.
  EXPECT_EQ(page.find("svg .reset path{stroke:#b3001b"), std::string::npos);
  EXPECT_EQ(page.find("svg .reset path{stroke:#e0001f"), std::string::npos);
}

TEST(TimelineSvg, ACaseLongerThanASecondZoomsOnItsStartBeforeItsFirstPause) {
  struct Case {
    std::vector<double> seconds;
    double zoom;  // 0: no zoom
    double whole;
  };
  const Case cases[] = {
      {{0}, 0, 0.0001},
      {{0, 0.004, 0.013}, 0, 0.013},
      {{0, 0.2, 0.98}, 0, 1.0},
      // A handset that talks for 12 ms, then waits 5 s.
      {{0, 0.006, 0.012, 5.0}, 0.02, 5.0},
      // A late reply: nothing between the request and 40 s on.
      {{0, 0.001, 40.0, 40.01}, 0.002, 45.0},
      // Steps of less than the pause throughout: the first second.
      {{0, 0.4, 0.8, 1.2, 1.6, 3.0}, 1.0, 3.0},
  };
  for (const Case& c : cases) {
    const GroupScale scale = groupScale(c.seconds);
    EXPECT_DOUBLE_EQ(scale.zoom, c.zoom) << c.seconds.back();
    EXPECT_DOUBLE_EQ(scale.whole, c.whole) << c.seconds.back();
    // Whole ticks on both panels.
    EXPECT_NEAR(std::fmod(scale.whole / scale.wholeTick + 1e-9, 1.0), 0, 1e-6);
    if (c.zoom > 0) {
      EXPECT_NEAR(std::fmod(scale.zoom / scale.zoomTick + 1e-9, 1.0), 0, 1e-6);
    }
  }
}

TEST(HtmlReport, EveryMarkNamesItsRowAndTheLegendSaysWhatMarksMean) {
  // The page is built once with the heading "Cases" and once with the default heading. The heading
  // decides whether the legend speaks of a case or of an exchange.
  for (const bool cases : {true, false}) {
    ReportModel model;
    if (cases) model.rowsHeading = "Cases";
    // At 100 characters the name is longer than a mark may quote, so its title must hold the first
    // kMaxMarkRowName characters and then three dots.
    const std::string longName(100, 'n');
    const int named =
        model.addRow(row(cases ? "wire.call-busy" : "4: call 5550002", "OK", RowTone::kPassed));
    const int cut = model.addRow(row(longName, "OK", RowTone::kPassed));
    const std::size_t lane = model.addLane("client 1");
    // No row is given here, so the title must go straight from the kind to the bytes, with no
    // brackets between them.
    model.addMark(lane, 0.25, MarkKind::kConnect, "connected");
    model.addMark(lane, 0.5, MarkKind::kRequest, "CALL 5550002", named);
    model.addMark(lane, 0.75, MarkKind::kAccepted, "BUSY 5550002", cut);
    // Just the first run gets a pass grid, which makes the "station pass" entry of the legend
    // testable both ways.
    if (cases) model.addPassGrid(0.75, 9, 4);
    const std::string page = htmlReport(model);
    const std::string name = cases ? "wire.call-busy" : "4: call 5550002";
    // When, which lane, what, whose, and the bytes; a mark of no row names none.
    EXPECT_NE(page.find("<title>0.500 s client 1 request (" + name + "): CALL 5550002</title>"),
              std::string::npos)
        << name;
    EXPECT_NE(page.find("<title>0.250 s client 1 connect: connected</title>"), std::string::npos);
    EXPECT_NE(page.find("<title>0.750 s client 1 first reply (" +
                        longName.substr(0, kMaxMarkRowName) + "...): BUSY 5550002</title>"),
              std::string::npos);
    // The legend: lanes, each kind of mark, the passes where there are any, red.
    const std::size_t legend = page.find("<p class=\"legend\">Each lane is one client connection");
    ASSERT_NE(legend, std::string::npos);
    for (const char* kind :
         {"connect", "first reply", "request", "reply", "close", "reset", "station pass"}) {
      // The search starts at the legend and includes both dt tags, so "reply" cannot be satisfied
      // by "first reply".
      const bool shown =
          page.find(std::string("<dt>") + kind + "</dt>", legend) != std::string::npos;
      // Six kinds are expected in both runs although just three kinds of mark were added: the
      // legend explains them whether or not they occur. "station pass" is the exception and must
      // appear exactly when there is a grid.
      EXPECT_EQ(shown, cases || std::string(kind) != "station pass") << kind;
    }
    const std::string noun = cases ? "case" : "exchange";
    EXPECT_NE(page.find("a mark of a failed " + noun + "; it links to the " + noun + "&apos;s row",
                        legend),
              std::string::npos);
  }
}

// The legend gives the passes' length as drawn: 4 s, or a quick station's
// 0.4 s at --pace 0.1.
TEST(HtmlReport, TheLegendSaysHowLongThePassesDrawnAre) {
  for (const auto& [period, words] : std::vector<std::pair<double, std::string>>{
           {4, "passes of 4 s,"}, {0.4, "passes of 0.4 s,"}}) {
    ConnectionTimeline timeline;
    timeline.grids.push_back(PassGrid{1, 9, period});
    EXPECT_NE(timelineLegend(timeline, "case").find(words), std::string::npos) << words;
  }
}

TEST(HtmlReport, StaysSmallWhateverCame) {
  ReportModel model;
  const std::string flood(64 * 1024, 'x');  // far beyond any one limit
  const std::string label(4096, 'x');
  // 43 rows with six fields of 64 KiB each come to about 17 million bytes, some seventeen times
  // what the whole page may take, so the limits must hold across rows and not just for each field.
  for (int i = 0; i < 43; ++i) {
    ReportRow r = row(flood.substr(0, 250) + std::to_string(i), "FAILED", RowTone::kFailed);
    r.message = r.expected = r.received = r.wireLog = r.rule = r.reproduce = flood;
    model.addRow(r);
  }
  for (int lane = 0; lane < 10; ++lane) {
    const std::size_t index = model.addLane("client " + std::to_string(lane + 1));
    // Ten lanes of 2000 marks give 20000, each with a 4096-byte label and spread over almost 600
    // s. The remainder ties every mark to one of the 43 failed rows, so the marks that are kept
    // carry links as well.
    for (int i = 0; i < 2000; ++i) model.addMark(index, i * 0.3, MarkKind::kReply, label, i % 43);
  }
  // These push the total to 2043 rows, past the limit on rows kept.
  for (int i = 0; i < 2000; ++i) model.addRow(row(flood.substr(0, 200), "OK", RowTone::kPassed));
  const std::string page = htmlReport(model);
  EXPECT_LT(page.size(), 1000u * 1000u) << "rows " << model.rows().size();
  EXPECT_EQ(model.rows().size(), kMaxReportRows);
  // The limit is cast to a signed type so that the subtraction matches the signed counter it is
  // compared with.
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
  // The parent folder does not exist, so opening the file fails. The message must join the path as
  // given with the system's own words for the error.
  EXPECT_FALSE(writeHtmlReport(model, "no-such-folder/r.html", problem));
  EXPECT_EQ(problem, "cannot write no-such-folder/r.html: No such file or directory");
}

TEST(TimelineLayout, TicksAndPassesStayLegibleFromASecondToTenMinutes) {
  // The lengths include an empty run, both sides of the one-minute mark and a run of an hour,
  // where rounding to whole strips is easiest to get wrong.
  for (const double end : {0.0, 0.4, 3.0, 12.5, 59.0, 60.0, 61.0, 240.0, 600.0, 3600.0}) {
    const TimelineLayout layout = layoutTimeline(end);
    EXPECT_GE(layout.tickSeconds * layout.pixelsPerSecond, kMinTickPixels) << end;
    EXPECT_LE(layout.stripSeconds, kStripSeconds) << end;
    // Every strip is as wide as the page, so a pass keeps its width too.
    EXPECT_GE(4.0 * layout.pixelsPerSecond, 40.0) << end;
    EXPECT_GE(static_cast<double>(layout.strips) * layout.stripSeconds, end) << end;
    // With one strip fewer the run would not fit, so no strip is wasted. The lower bound of 1.0 is
    // for the empty run: it still gets one strip, and 0 < 0 would fail.
    EXPECT_LT(static_cast<double>(layout.strips - 1) * layout.stripSeconds, std::max(end, 1.0))
        << end;
  }
  // A run that ends exactly on a strip's edge must not open an eleventh, empty strip.
  EXPECT_EQ(layoutTimeline(600).strips, 10u);
}

TEST(TimelineSvg, WrapsALongRunShowingInEachStripTheLanesAliveThere) {
  ConnectionTimeline timeline;
  // The marks at 1 s and 130 s are all this lane has, so nothing happens in the middle strip and
  // the lane must be drawn there just because the connection is still open. A row of -1 means the
  // mark belongs to none.
  timeline.lanes.push_back(
      {"client 1", {{1, MarkKind::kConnect, "", -1}, {130, MarkKind::kClose, "", -1}}});
  timeline.lanes.push_back(
      {"client 2", {{70, MarkKind::kConnect, "", -1}, {75, MarkKind::kReset, "", -1}}});
  // The grid runs from 2 s to 14 s with a period of 4 s, so its passes begin at 2, 6 and 10 s.
  timeline.grids.push_back(PassGrid{2, 14, 4});
  const std::string svg = timelineSvg(timeline, {});
  EXPECT_EQ(occurrences(svg, "<g class=\"strip\""), 3u);
  // Client 1 lives through all three strips, client 2 in the second only.
  EXPECT_EQ(occurrences(svg, "<g class=\"lane\" data-lane=\"1\">"), 3u);
  EXPECT_EQ(occurrences(svg, "<g class=\"lane\" data-lane=\"2\">"), 1u);
  // Client 1's lane is drawn three times but its two marks once each, in the strip their time
  // falls in. With client 2's two that makes four.
  EXPECT_EQ(occurrences(svg, "class=\"mark "), 4u);
  // Three passes of four seconds from 2 s to 14 s.
  const std::regex pass("data-pass=\"([0-9]+)\"");
  std::vector<std::string> passes;
  // The iterator keeps a pointer to the regex, so the pattern has to be a named object that
  // outlives the loop.
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), pass); it != std::sregex_iterator();
       ++it) {
    // Group 1 is the number alone, without the attribute around it.
    passes.push_back((*it)[1]);
  }
  // Comparing the whole list also checks that passes count from 1, come in order and are not drawn
  // twice.
  EXPECT_EQ(passes, (std::vector<std::string>{"1", "2", "3"}));
}

}  // namespace
}  // namespace basestation

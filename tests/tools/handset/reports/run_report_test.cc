// What the JUnit report and the HTML page of a run say of each request: the
// same verdict the exit status follows, bytes no request asked for included.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "tools/handset/cli/expected_reply.h"
#include "tools/handset/output/run_outcome.h"
#include "tools/handset/reports/run_html.h"
#include "tools/handset/reports/run_junit.h"
#include "tools/handset/reports/run_verdict.h"

namespace basestation {
namespace {

// Reads the file as raw bytes and deletes it, so a second call for the same path gives an empty
// string, as does a report that was never written. The stream is closed first because some systems
// refuse to delete an open file.
std::string readAndRemove(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  in.close();
  std::remove(path.c_str());
  return text.str();
}

const char kAccepted[] = "S8ACCEPTEDS75550001I10I10";
const char kBusy[] = "S4BUSYS75550001I10I10";
// Serves both as the note put into the outcome and as the message expected in the row, so the text
// must pass through to the page unchanged.
const char kLate[] = "bytes arrived after the reply to CALL 5550001, with no request: late";

// One request's outcome and what each report must say of it. The first fields feed outcomeOf, the
// later ones are what the test compares with.
struct Case {
  const char* name;
  const char* received;  // the reply's bytes (a reply came when status is kOk)
  RunStatus status;
  const char* unasked;  // the notes on bytes nobody asked for
  RequestVerdict verdict;
  const char* junit;        // what the case's testcase element holds
  const char* htmlResult;   // the row's result word
  const char* htmlMessage;  // the row's message, "" for none
};

// The entries run through the order of precedence. Late bytes turn a matching reply into a
// failure, a wrong reply outranks them but still mentions them, and without a reply the result is
// an error. The position matters: it is the row number the first test looks for, and the second
// test picks entries 0 and 3 by index.
const Case kCases[] = {
    {"1: call 5550001", kAccepted, RunStatus::kOk, "", RequestVerdict::kPassed,
     "<testcase name=\"1: call 5550001\" classname=\"run\" time=\"0.250\"/>", "OK", ""},
    {"2: call 5550001", kAccepted, RunStatus::kOk, kLate, RequestVerdict::kUnasked,
     "<failure message=\"bytes arrived after the reply to CALL 5550001, with no request: "
     "late\">",
     "UNASKED BYTES", kLate},
    {"3: call 5550001", kAccepted, RunStatus::kOk,
     "bytes arrived before any request: S5HELLOI10I10; bytes arrived after the reply to CALL "
     "5550001, with no request: \\x01",
     RequestVerdict::kUnasked,
     "<failure message=\"bytes arrived before any request: S5HELLOI10I10; bytes arrived after "
     "the reply to CALL 5550001, with no request: \\x01\">",
     "UNASKED BYTES",
     "bytes arrived before any request: S5HELLOI10I10; bytes arrived after the reply to CALL "
     "5550001, with no request: \\x01"},
    // A wrong reply is the failure, whatever else came.
    {"4: call 5550001", kBusy, RunStatus::kOk, kLate, RequestVerdict::kMismatch,
     "<failure type=\"mismatch\" message=\"expected ACCEPTED, got BUSY", "MISMATCH",
     "the reply differs from the one expected; bytes arrived after the reply to CALL 5550001, "
     "with no request: late"},
    {"5: call 5550001", "", RunStatus::kStationFailed, "bytes arrived before any request: x",
     RequestVerdict::kNoReply, "<error type=\"no reply\" message=\"no reply\"/>", "NO REPLY",
     "no reply"},
    {"6: call 5550001", "", RunStatus::kInterrupted, "", RequestVerdict::kNoReply,
     "<error type=\"no reply\" message=\"interrupted (Ctrl-C)\"/>", "NO REPLY",
     "interrupted (Ctrl-C)"},
};

// Builds the outcome a real exchange would leave behind. The match is worked out with matchesReply
// rather than taken from the table, so the verdict rests on the real comparison. The request must
// have its expected reply set, since it is dereferenced here.
Outcome outcomeOf(const Case& c, const Request& request) {
  Outcome outcome;
  outcome.status = c.status;
  outcome.unasked = c.unasked;
  outcome.exchange.received = c.received;
  // Both reports get the same wait of 250 ms, which the JUnit text shows as 0.250.
  outcome.exchange.waited = std::chrono::milliseconds(250);
  if (c.status == RunStatus::kOk) {
    outcome.exchange.status = RequestReplyStatus::kReply;
    // The reply takes up all the bytes received, so nothing is left over behind it. Unrequested
    // bytes are described by the note alone.
    outcome.exchange.replySize = outcome.exchange.received.size();
    outcome.matched =
        matchesReply(*request.expected, replyOf(outcome.exchange), outcome.exchange.received);
  } else {
    outcome.matched = false;
    // The interrupted case gets this text too, yet its reports must say "interrupted (Ctrl-C)":
    // there the status decides the message, not this field.
    outcome.failure = "no reply";
  }
  return outcome;
}

TEST(RunReports, MarkEachRequestByTheVerdictTheExitStatusFollows) {
  std::string error;
  Request request;
  request.wire = "S4CALLS75550001I10I10";
  request.label = "CALL 5550001";
  request.words = "call 5550001";
  request.expected = parseExpectedReply("ACCEPTED", error);
  // Stops the test here if the expected reply did not parse, because outcomeOf would otherwise
  // dereference an empty value.
  ASSERT_TRUE(request.expected) << error;

  Options options;
  options.junitPath = ::testing::TempDir() + "run_report_test.xml";
  options.htmlPath = ::testing::TempDir() + "run_report_test.html";
  RunReport junit(options, "run");
  RunHtml html(options, "handset script run");
  for (const Case& c : kCases) {
    // Both reports are given the same outcome, so any difference between them comes from the
    // reports themselves.
    const Outcome outcome = outcomeOf(c, request);
    EXPECT_EQ(verdictOf(outcome), c.verdict) << c.name;
    junit.record(c.name, request, outcome);
    html.record(c.name, request, outcome);
  }
  // The status passed in must come back unchanged when the report could be written. The files are
  // read after both calls to finish.
  EXPECT_EQ(junit.finish(RunStatus::kOk, stderr), RunStatus::kOk);
  EXPECT_EQ(html.finish(RunStatus::kOk, stderr), RunStatus::kOk);
  const std::string xml = readAndRemove(options.junitPath);
  const std::string page = readAndRemove(options.htmlPath);

  // Cases 2, 3 and 4 are the failures, two for unrequested bytes and one for the wrong reply.
  // Cases 5 and 6 are the errors, and case 1 passes.
  EXPECT_NE(xml.find("tests=\"6\" failures=\"3\" errors=\"2\""), std::string::npos) << xml;
  for (std::size_t i = 0; i < std::size(kCases); ++i) {
    const Case& c = kCases[i];
    const std::size_t at = xml.find("<testcase name=\"" + std::string(c.name) + "\"");
    ASSERT_NE(at, std::string::npos) << c.name;
    // Cutting at the next testcase keeps one case's text from satisfying the check for another.
    // For the last case the search gives npos, and substr then takes the rest of the file.
    const std::size_t end = xml.find("<testcase", at + 1);
    EXPECT_NE(xml.substr(at, end - at).find(c.junit), std::string::npos) << c.name << "\n" << xml;

    // The name word by word, each kept whole in the monospace face.
    std::string name;
    // "1: call 5550001" becomes three spans with a space between them, outside the spans, where a
    // line may break.
    std::istringstream words(c.name);
    for (std::string word; words >> word;) {
      name += (name.empty() ? "" : " ") + std::string("<span class=\"wire\">") + word + "</span>";
    }
    // The search string runs from the row's id to its result cell, so id, colour, name and result
    // must all belong to the same row. Every verdict but kPassed is coloured as failed.
    const std::string row = "<tr id=\"row-" + std::to_string(i) + "\" class=\"row " +
                            (c.verdict == RequestVerdict::kPassed ? "passed" : "failed") +
                            "\"><td class=\"name\">" + name + "</td><td class=\"result\">" +
                            c.htmlResult + "</td>";
    const std::size_t rowAt = page.find(row);
    ASSERT_NE(rowAt, std::string::npos) << row << "\n" << page;
    const std::size_t rowEnd = page.find("</tr>", rowAt);
    const std::string rowHtml = page.substr(rowAt, rowEnd - rowAt);
    // An empty message means none is expected. Searching for it would succeed in any row and so
    // prove nothing.
    if (*c.htmlMessage != '\0') {
      EXPECT_NE(rowHtml.find(c.htmlMessage), std::string::npos) << rowHtml;
    }
  }
}

// A long run cut to its first rows still shows its one failure, the last of
// 50,001 exchanges: the row, its count and its marks linking to it.
TEST(RunReports, APageCutShortKeepsTheFailedRowAndItsMarks) {
  std::string error;
  Request request;
  request.wire = "S4CALLS75550001I10I10";
  request.words = "call 5550001";
  request.expected = parseExpectedReply("ACCEPTED", error);
  ASSERT_TRUE(request.expected) << error;
  Options options;
  options.htmlPath = ::testing::TempDir() + "run_report_cut_test.html";
  RunHtml html(options, "handset script long");
  // The connection is reported once, before the first exchange, as the whole run shares it.
  html.connected();
  const Case& passed = kCases[0];
  const Case& mismatch = kCases[3];
  const int lines = 50001;
  for (int line = 1; line <= lines; ++line) {
    // All lines but the last pass, which puts the failure as far beyond the limit on rows as this
    // run allows.
    const Case& c = line == lines ? mismatch : passed;
    const Outcome outcome = outcomeOf(c, request);
    // The exchange is reported before its verdict is recorded, so the marks exist before the row
    // they must link to.
    html.exchanged(request, outcome.exchange, Clock::now());
    // The name is made from the line number instead of the table's name, so that the failed row
    // can be recognised by its 50001.
    html.record(std::to_string(line) + ": call 5550001", request, outcome);
  }
  EXPECT_EQ(html.finish(RunStatus::kOk, stderr), RunStatus::kOk);
  const std::string page = readAndRemove(options.htmlPath);
  EXPECT_NE(page.find("data-count=\"1\">1 MISMATCH"), std::string::npos);
  // The rows kept from the start have the numbers 0 to kMaxReportRows - 1. The failed one is added
  // behind them and so gets the limit itself as its number.
  const std::string row = "row-" + std::to_string(kMaxReportRows);
  EXPECT_NE(page.find("<tr id=\"" + row + "\" class=\"row failed\">"), std::string::npos);
  EXPECT_NE(page.find("<span class=\"wire\">50001:</span>"), std::string::npos);
  EXPECT_NE(page.find("href=\"#" + row + "\""), std::string::npos);
  // Of the 50,000 passes, kMaxReportRows are shown and the rest are left out. The failed row is
  // shown as well, hence the 1 taken off before the limit.
  EXPECT_NE(page.find(std::to_string(lines - 1 - static_cast<int>(kMaxReportRows)) +
                      " more rows are left out"),
            std::string::npos);
}

}  // namespace
}  // namespace basestation

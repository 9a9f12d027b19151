// What the handset prints: reply and decode lines, the spinner on its stream,
// latency statistics and the load table.
#include "tools/handset/output/lines.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>

#include "tools/handset/output/spinner.h"
#include "tools/handset/wire/wire_text.h"

namespace basestation {
namespace {

using namespace std::string_literals;
using std::chrono::milliseconds;

// Builds a finished exchange without a station. The reply's size is measured from the bytes
// themselves, so anything after the first complete message stays in received but lies beyond
// replySize, as when a receive brings more than the reply.
RequestReply replied(const std::string& received) {
  RequestReply exchange;
  exchange.status = RequestReplyStatus::kReply;
  exchange.received = received;
  exchange.replySize = completeMessageSize(received);
  return exchange;
}

TEST(ReplyLine, ShowsTheReplyAndOnRequestItsWireText) {
  // A number field gives its digit count, then its digits lowest first: I46976 holds the four
  // digits 6976, read backwards as 6796.
  const RequestReply ok = replied("S6CNX OKI10I46976");
  EXPECT_EQ(replyLine(ok, false), "CNX OK  param1=0 param2=6796");
  EXPECT_EQ(replyLine(ok, true), "S6CNX OKI10I46976\tCNX OK  param1=0 param2=6796");
  // Bytes after the reply are no part of it, but the wire text shows them.
  const RequestReply extra = replied("S4BUSYS75550002I13I221S0\x01");
  EXPECT_EQ(replyLine(extra, false), "BUSY 5550002 param1=3 param2=12");
  EXPECT_EQ(replyLine(extra, true),
            "S4BUSYS75550002I13I221S0\\x01\tBUSY 5550002 param1=3 param2=12");
}

TEST(DecodeLine, ReadsAndNotesWhatTheStationWouldIgnoreOrMiss) {
  // The s suffix on the NUL case matters: a plain literal would end at the NUL. Its length of 8
  // counts that byte, though the line shows seven digits. CNX RQ carries one number, so a second
  // I10 is surplus. I4 with no digits behind it makes the message incomplete, and param2 shows as
  // 0.
  const std::pair<std::string, std::string> cases[] = {
      {"S6CNX RQI17", "CNX RQ  param1=7"},
      {"S6CNX OKI10I46976", "CNX OK  param1=0 param2=6796"},
      {"S4CALLS75550001I13I221", "CALL 5550001 param1=3 param2=12"},
      {"S0I10I10", "(empty)  param1=0 param2=0"},
      {"S4CALLS85550001\0I13I221"s, "CALL 5550001 param1=3 param2=12  (NUL byte in the argument)"},
      {"S6CNX RQI17I10", "CNX RQ  param1=7  (3 bytes after the message ignored)"},
      {"S6CNX OKI10I4", "CNX OK  param1=0 param2=0  (incomplete: a field runs past the end)"},
      {"", "(empty)  param1=0 param2=0  (incomplete: a field runs past the end)"},
  };
  for (const auto& [wire, line] : cases) EXPECT_EQ(decodeLine(wire), line) << wire;
}

// The wheel has four positions taken in turn, so step 7 draws the one for 3. Seconds are cut, not
// rounded: 12700 ms shows 12 and 999 ms shows 0. A label of 50 characters keeps its first 40 and
// gains three dots.
TEST(SpinnerLine, TurnsAndCountsWholeSeconds) {
  EXPECT_EQ(spinnerLine(0, "CNX RQ", milliseconds(12700)),
            "[|] CNX RQ: waiting for the station, 12 s");
  EXPECT_EQ(spinnerLine(1, "CALL 5550001", milliseconds(999)),
            "[/] CALL 5550001: waiting for the station, 0 s");
  EXPECT_EQ(spinnerLine(7, "x", milliseconds(0)), "[\\] x: waiting for the station, 0 s");
  EXPECT_EQ(spinnerLine(2, std::string(50, 'r'), milliseconds(1000)),
            "[-] " + std::string(40, 'r') + "...: waiting for the station, 1 s");
}

// Everything written to a temporary stream, as text.
class StreamFixture : public ::testing::Test {
 protected:
  // A fatal failure here skips the test body but not TearDown, which therefore checks for null
  // again.
  void SetUp() override { ASSERT_NE(stream_, nullptr); }
  void TearDown() override {
    if (stream_ != nullptr) std::fclose(stream_);
  }
  // Reading moves the position the spinner writes at, so call this only once the spinner is gone
  // or stopped. The int keeps a 0xFF byte distinct from EOF.
  std::string written() {
    std::fflush(stream_);
    std::rewind(stream_);
    std::string text;
    for (int c; (c = std::fgetc(stream_)) != EOF;) text += static_cast<char>(c);
    return text;
  }
  std::FILE* stream_ = std::tmpfile();
};

TEST_F(StreamFixture, SpinnerDrawsOnlyChangedLinesAndBlanksItWhenCleared) {
  {
    // The inner block destroys the spinner before the stream is read, so whatever its destructor
    // writes is part of the expected text.
    Spinner spinner(stream_, true);
    spinner.show("CALL 5550001", milliseconds(3000));
    spinner.show("CALL 5550001", milliseconds(3600));  // same second, same line: not drawn
    spinner.show("CNX RQ", milliseconds(4000));        // shorter: padded over the old line
    spinner.clear();
    spinner.clear();  // nothing left to blank
  }
  // The wheel turns with the seconds waited.
  const std::string first = "[\\] CALL 5550001: waiting for the station, 3 s";
  const std::string second = "[|] CNX RQ: waiting for the station, 4 s";
  // The first line must be the longer one, as these sizes are unsigned. Here the labels differ by
  // six characters, so six blanks cover the old tail, and clearing then blanks the full first
  // width.
  const std::string pad(first.size() - second.size(), ' ');
  EXPECT_EQ(written(),
            "\r" + first + "\r" + second + pad + "\r" + std::string(first.size(), ' ') + "\r");
}

TEST_F(StreamFixture, SpinnerRedrawsAfterBeingCleared) {
  {
    Spinner spinner(stream_, true);
    spinner.show("CNX RQ", milliseconds(0));
    spinner.clear();
    // Never cleared by the test: the second blank in the expected text comes from the destructor.
    spinner.show("CNX RQ", milliseconds(0));  // a new wait: drawn again
  }
  const std::string line = "[|] CNX RQ: waiting for the station, 0 s";
  const std::string blank = "\r" + std::string(line.size(), ' ') + "\r";
  EXPECT_EQ(written(), "\r" + line + blank + "\r" + line + blank);
}

TEST_F(StreamFixture, DisabledSpinnerWritesNothing) {
  {
    Spinner spinner(stream_, false);
    spinner.show("CNX RQ", milliseconds(1000));
  }
  EXPECT_EQ(written(), "");
}

// The spinner of its own thread asks for its label each time it draws, and
// stop() blanks the line before it returns.
TEST_F(StreamFixture, BackgroundSpinnerDrawsUntilStoppedThenBlanks) {
  // These three are declared before the spinner because its thread uses them by reference: locals
  // are destroyed in reverse order, so they outlive it.
  std::mutex mutex;
  std::condition_variable asked;
  int labels = 0;
  BackgroundSpinner spinner(
      stream_, true,
      [&] {
        {
          const std::lock_guard<std::mutex> lock(mutex);
          ++labels;
        }
        asked.notify_all();
        return std::string("load, 2 of 6 replies");
      },
      Clock::now());
  {
    std::unique_lock<std::mutex> lock(mutex);
    // Without this wait, stop() could come before the first drawing. The predicate also covers a
    // label asked for before the wait began.
    asked.wait(lock, [&] { return labels > 0; });
  }
  // Must come before written(), since the spinner's thread uses the same stream.
  spinner.stop();
  const std::string text = written();
  // Starts after the wheel's character and ends before the seconds, which depend on timing.
  const std::string drawn = "] load, 2 of 6 replies: waiting for the station, ";
  ASSERT_NE(text.find(drawn), std::string::npos) << text;
  // Skips the carriage return that opens the first drawing. The next one, at lineEnd, leaves
  // lineEnd - 1 characters between them, the width to be blanked.
  const std::size_t lineEnd = text.find('\r', 1);
  ASSERT_NE(lineEnd, std::string::npos) << text;
  const std::string blank = "\r" + std::string(lineEnd - 1, ' ') + "\r";
  EXPECT_EQ(text.substr(text.size() - blank.size()), blank) << text;
}

TEST_F(StreamFixture, DisabledBackgroundSpinnerNeverAsksForItsLabel) {
  int labels = 0;
  {
    const BackgroundSpinner spinner(
        stream_, false, [&] { return std::to_string(++labels); }, Clock::now());
  }
  EXPECT_EQ(labels, 0);
  EXPECT_EQ(written(), "");
}

TEST(SummarizeLatency, PercentilesInterpolateBetweenSamples) {
  EXPECT_FALSE(summarizeLatency({}));
  std::vector<double> hundredAndOne;
  // Added in descending order, so the result is right only if the samples get sorted. With 101
  // values from 0 to 100, each percentile equals its own number.
  for (int i = 100; i >= 0; --i) hundredAndOne.push_back(i);
  // A percentile sits at rank p * (n - 1) of the sorted samples, counted from 0. For 1, 2, 3 the
  // p90 rank is 0.9 * 2 = 1.8, giving 2 + 0.8 * (3 - 2) = 2.8.
  const std::pair<std::vector<double>, LatencySummary> cases[] = {
      {{5}, {5, 5, 5, 5, 5}},
      {{3, 1, 2}, {1, 2, 2.8, 2.98, 3}},
      {{4, 1, 3, 2}, {1, 2.5, 3.7, 3.97, 4}},  // p50 of an even count: the middle two's mean
      {{0.5, 9, 0.5, 0.5, 8}, {0.5, 0.5, 8.6, 8.96, 9}},
      {hundredAndOne, {0, 50, 90, 99, 100}},
  };
  for (const auto& [samples, expected] : cases) {
    const std::optional<LatencySummary> summary = summarizeLatency(samples);
    ASSERT_TRUE(summary);
    EXPECT_DOUBLE_EQ(summary->min, expected.min);
    EXPECT_DOUBLE_EQ(summary->p50, expected.p50);
    EXPECT_DOUBLE_EQ(summary->p90, expected.p90);
    EXPECT_DOUBLE_EQ(summary->p99, expected.p99);
    EXPECT_DOUBLE_EQ(summary->max, expected.max);
  }
}

TEST(LoadReport, CountsRepliesByNameAndWhatWentMissing) {
  // Two clients with two calls each make 4 expected replies; 3 are recorded, so 1 is missing. The
  // row for replies not echoing the call describes a reply already counted by name, so it adds
  // nothing to the total. Failure and note texts do not appear in the report.
  const std::vector<ClientRecord> clients = {
      {{{"ACCEPTED", true, milliseconds(1000), false},
        {"ACCEPTED", true, milliseconds(3000), true}},
       "",
       {"the station closed the connection before replying to CALL 5550001 (call 2); sent it "
        "once more on a new connection"}},
      {{{"BUSY", false, milliseconds(2000), false}}, "no reply to CALL 5550001 within 45 s", {}},
  };
  EXPECT_EQ(formatLoadReport(clients, 2, "5550001", milliseconds(10040)),
            "2 handsets x 2 calls to 5550001: 3 of 4 replies in 10.0 s\n"
            "reply                   count\n"
            "ACCEPTED                    2\n"
            "BUSY                        1\n"
            "(no reply)                  1\n"
            "(not echoing call)          1\n"
            "latency (s)   min 1.000   p50 2.000   p90 2.800   p99 2.980   max 3.000\n");
}

TEST(LoadReport, NoRepliesAtAllLeavesOutLatency) {
  // The missing reply is counted from the calls expected, 1 x 1 - 0, not from records. With no
  // samples there is no latency summary to print.
  const std::vector<ClientRecord> clients = {{{}, "cannot connect", {}}};
  EXPECT_EQ(formatLoadReport(clients, 1, "5550001", milliseconds(0)),
            "1 handset x 1 call to 5550001: 0 of 1 replies in 0.0 s\n"
            "reply                   count\n"
            "(no reply)                  1\n");
}

}  // namespace
}  // namespace basestation

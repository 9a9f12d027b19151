// The JUnit report's text: hostile bytes stay valid XML, and the counts
// match the cases recorded.
#include "tools/handset/reports/junit.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace basestation {
namespace {

TEST(XmlText, EscapesMarkupAndBytesOutsidePrintableAscii) {
  // The third text needs its length of 8 to keep the zero byte in the middle, which comes out as
  // \0 while other such bytes become \x and two capital hex digits. The last text already holds a
  // backslash and a zero as characters: the backslash passes unchanged and just the quotes are
  // escaped.
  const std::pair<std::string, std::string> cases[] = {
      {"call 5550001", "call 5550001"},
      {"a<b>&\"c'", "a&lt;b&gt;&amp;&quot;c&apos;"},
      {std::string("x\0y\x1b[2J\xe9", 8), "x\\0y\\x1B[2J\\xE9"},
      {"raw 'S0\\0'", "raw &apos;S0\\0&apos;"},
  };
  for (const auto& [text, xml] : cases) EXPECT_EQ(xmlText(text), xml);
}

TEST(JunitReport, CountsEachOutcomeAndQuotesWhatCameFromOutside) {
  const std::string path = ::testing::TempDir() + "junit_report_test.xml";
  // The suite name holds angle brackets because it is written twice, as the suite's name and as
  // each case's classname, and both must be escaped.
  JunitReport report("session<1>.txt", path);
  report.passed("2: cnx", 1.25);
  report.failed("3: call 5550002", 4, "ACCEPTED", "BUSY 5550002 param1=0 param2=0");
  report.error("4: raw '\x07'", 0.5, "no reply to raw \\x07 within 1 s");
  // A request that was not sent counts as an error like one without a reply, hence two errors
  // among four tests.
  report.error("5: cnx", 0, "not sent: no reply to raw \\x07 within 1 s");
  std::string problem;
  // The suite's time is the 6.5 passed here, not the sum of the cases, which would be 5.75.
  ASSERT_TRUE(report.write(6.5, problem)) << problem;
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  std::remove(path.c_str());
  const std::string xml = text.str();
  EXPECT_NE(xml.find("<testsuite name=\"session&lt;1&gt;.txt\" tests=\"4\" failures=\"1\" "
                     "errors=\"2\" time=\"6.500\""),
            std::string::npos)
      << xml;
  EXPECT_NE(xml.find("<testcase name=\"2: cnx\" classname=\"session&lt;1&gt;.txt\" "
                     "time=\"1.250\"/>"),
            std::string::npos)
      << xml;
  EXPECT_NE(xml.find("<failure type=\"mismatch\" message=\"expected ACCEPTED, got BUSY 5550002 "
                     "param1=0 param2=0\">"),
            std::string::npos)
      << xml;
  EXPECT_NE(xml.find("<testcase name=\"4: raw &apos;\\x07&apos;\""), std::string::npos) << xml;
  // Where char is signed, bytes from 0x80 up are negative and fail the lower bound; where it is
  // unsigned they fail the upper one. Newline is the one control character let through.
  for (const char c : xml) EXPECT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7F)) << int(c);
}

TEST(JunitReport, AReportThatCannotBeWrittenSaysWhy) {
  JunitReport report("s", ::testing::TempDir() + "no/such/folder/r.xml");
  std::string problem;
  // A folder that does not exist must give false and a message, not an exception.
  EXPECT_FALSE(report.write(0, problem));
  EXPECT_NE(problem.find("cannot write "), std::string::npos) << problem;
}

}  // namespace
}  // namespace basestation

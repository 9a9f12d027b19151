/*
 * Turns finished case results into a JUnit XML file, one testsuite per run of neighbouring results
 * of the same group. The report is built whole in memory before the file is opened, because each
 * opening tag carries totals known only after its cases have been walked. Text from results passes
 * through the XML escaping on its way in, and a file that cannot be opened, written or closed is
 * reported through the error string.
 */
#include "tools/handset/conform_junit.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tools/handset/wire_text.h"

namespace basestation {

namespace {

// Text for XML. Results hold wire bytes already escaped; a control byte that
// got through anyway is escaped too, since XML 1.0 cannot carry it.
std::string xml(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default:
        // The cast keeps bytes from 0x80 up, negative where char is signed, from passing for
        // control bytes; they go through unchanged.
        if (static_cast<unsigned char>(c) < 0x20 && c != '\n' && c != '\t') {
          out += escape(std::string(1, c));
        } else {
          out += c;
        }
    }
  }
  return out;
}

std::string seconds(double value) {
  // Three decimals: 1.23456 becomes "1.235". A longer text would be cut to the buffer, not overrun
  // it.
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", value);
  return text;
}

}  // namespace

// On failure error names the path and the system's reason; on success it is left untouched. Empty
// results still give a valid report with zero tests.
bool writeConformJunit(const std::string& path, const std::vector<CaseResult>& results,
                       double runSeconds, std::string& error) {
  std::string body;
  std::size_t begin = 0;
  int allTests = 0, allFailures = 0;
  while (begin < results.size()) {
    const std::string group = caseGroup(results[begin].conformCase->id);
    std::size_t end = begin;
    int failures = 0;
    double time = 0;
    std::string cases;
    // Takes in neighbours of one group. For groups wire, wire, end the first pass covers 0 to 2
    // and the second 2 to 3. Results must come grouped, or a group that returns later gets a
    // second testsuite of the same name.
    while (end < results.size() && caseGroup(results[end].conformCase->id) == group) {
      const CaseResult& result = results[end];
      // Cases run side by side: a group lasts as long as its longest case.
      time = std::max(time, result.seconds);
      cases += "    <testcase classname=\"conform." + xml(group) + "\" name=\"" +
               xml(result.conformCase->id) + ": " + xml(result.conformCase->title) +
               "\" time=\"" + seconds(result.seconds) + "\"";
      if (result.verdict == Verdict::kOk) {
        cases += "/>\n";
      } else if (result.verdict == Verdict::kFailed) {
        ++failures;
        std::string detail = result.message;
        // The comparison is added if either side has text, so an empty reply still shows against
        // what was expected.
        if (!result.expected.empty() || !result.received.empty()) {
          detail += "\nexpected: " + result.expected + "\nreceived: " + result.received;
        }
        // The message goes in the attribute as a summary; the element text repeats it with the
        // comparison, where line breaks survive, while XML parsers turn those in attributes into
        // spaces.
        cases += ">\n      <failure message=\"" + xml(result.message) + "\">" + xml(detail) +
                 "</failure>\n";
        if (!result.wireLog.empty()) {
          cases += "      <system-out>" + xml(result.wireLog) + "</system-out>\n";
        }
        cases += "    </testcase>\n";
      } else {
        // Any other verdict counts as a pass for the totals; its name and message are kept as
        // output so that the report still shows it.
        cases += ">\n      <system-out>" + xml(std::string(verdictName(result.verdict)) + ": " +
                                               result.message) +
                 "</system-out>\n    </testcase>\n";
      }
      ++end;
    }
    const int tests = static_cast<int>(end - begin);
    body += "  <testsuite name=\"conform." + xml(group) + "\" tests=\"" + std::to_string(tests) +
            "\" failures=\"" + std::to_string(failures) + "\" errors=\"0\" skipped=\"0\" time=\"" +
            seconds(time) + "\">\n" + cases + "  </testsuite>\n";
    allTests += tests;
    allFailures += failures;
    begin = end;
  }
  const std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites name=\"conform\" tests=\"" +
                           std::to_string(allTests) + "\" failures=\"" +
                           std::to_string(allFailures) + "\" errors=\"0\" time=\"" +
                           seconds(runSeconds) + "\">\n" + body + "</testsuites>\n";
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  // Closed even after a short write, so the handle is not leaked. Its result counts too: buffered
  // bytes may reach the disk only here, and a full disk then shows up at this point.
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace basestation

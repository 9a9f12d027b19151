/*
 * Collects the outcome of each request as a finished testcase in a side file and joins them into a
 * JUnit report at the end. The three outcome methods go through add, which counts the test and
 * appends its XML; write then puts the totals in front and copies the side file after them. That
 * order is forced by the format, whose opening tags carry counts known only once the run is over.
 * Failures to open or fill the side file stay silent until write reports them.
 */
#include "tools/handset/junit.h"

#include <cerrno>
#include <cstring>

#include "tools/handset/wire_text.h"

namespace basestation {

namespace {

std::string secondsText(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", seconds);
  return text;
}

}  // namespace

std::string xmlText(std::string_view text) {
  std::string out;
  // Control bytes are escaped first, because XML 1.0 cannot carry most of them even as entities.
  for (const char c : escapeControls(text)) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

JunitReport::JunitReport(std::string suite, std::string path)
    : suite_(std::move(suite)),
      path_(std::move(path)),
      casesPath_(path_ + ".cases"),
      cases_(std::fopen(casesPath_.c_str(), "w+b"), std::fclose) {
  // The reason is saved at once, since later library calls may overwrite errno long before write
  // reports it.
  if (!cases_) casesError_ = errno;
}

JunitReport::~JunitReport() {
  if (cases_) {
    // Closed before it is removed, because Windows does not delete a file that is still open this
    // way.
    cases_.reset();
    std::remove(casesPath_.c_str());
  }
}

void JunitReport::add(const std::string& name, double seconds, const std::string& body) {
  ++tests_;
  if (!cases_) return;  // reported by write
  const std::string head = "    <testcase name=\"" + xmlText(name) + "\" classname=\"" +
                           xmlText(suite_) + "\" time=\"" + secondsText(seconds) + "\"";
  // The body goes in as it is, so callers must pass XML with its text already escaped; an empty
  // one gives a self-closing testcase.
  const std::string text = body.empty() ? head + "/>\n" : head + ">\n" + body + "    </testcase>\n";
  // A failed write leaves the stream's error flag set, which write checks later.
  std::fwrite(text.data(), 1, text.size(), cases_.get());
}

void JunitReport::passed(const std::string& name, double seconds) {
  add(name, seconds, "");
}

void JunitReport::failed(const std::string& name, double seconds, const std::string& expected,
                         const std::string& received) {
  // Counted here while add counts the test itself, so a failed request adds one to both totals.
  ++failures_;
  add(name, seconds,
      "      <failure type=\"mismatch\" message=\"expected " + xmlText(expected) + ", got " +
          xmlText(received) + "\">expected: " + xmlText(expected) +
          "\nreceived: " + xmlText(received) + "</failure>\n");
}

void JunitReport::error(const std::string& name, double seconds, const std::string& message) {
  ++errors_;
  add(name, seconds, "      <error type=\"no reply\" message=\"" + xmlText(message) + "\"/>\n");
}

bool JunitReport::write(double seconds, std::string& problem) {
  if (!cases_) {
    problem = "cannot write " + casesPath_ + ": " + std::strerror(casesError_);
    return false;
  }
  // A stream open for both must be flushed or repositioned between writing and reading. The flush
  // also brings out errors of bytes still in the buffer.
  if (std::fflush(cases_.get()) != 0 || std::ferror(cases_.get()) ||
      std::fseek(cases_.get(), 0, SEEK_SET) != 0) {
    problem = "cannot write " + casesPath_ + ": " + std::strerror(errno);
    return false;
  }
  std::FILE* out = std::fopen(path_.c_str(), "wb");
  if (out == nullptr) {
    problem = "cannot write " + path_ + ": " + std::strerror(errno);
    return false;
  }
  // The report has a single testsuite, so the same totals serve both opening tags.
  const std::string counts = " tests=\"" + std::to_string(tests_) + "\" failures=\"" +
                             std::to_string(failures_) + "\" errors=\"" + std::to_string(errors_) +
                             "\" time=\"" + secondsText(seconds) + "\"";
  const std::string head =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites name=\"handset\"" + counts +
      ">\n  <testsuite name=\"" + xmlText(suite_) + "\"" + counts + " skipped=\"0\">\n";
  std::fwrite(head.data(), 1, head.size(), out);
  char chunk[4096];
  // Copied in pieces so memory use does not grow with the run: 10000 bytes go as 4096, 4096 and
  // 1808. A read of 0 means the end or an error; the ferror check below tells them apart.
  for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, cases_.get())) > 0;) {
    std::fwrite(chunk, 1, got, out);
  }
  std::fputs("  </testsuite>\n</testsuites>\n", out);
  const bool written = !std::ferror(cases_.get()) && std::fflush(out) == 0 && !std::ferror(out);
  // Kept because fclose may change errno. If everything before went well, a failure is that of
  // fclose and the current errno is used instead.
  const int reason = errno;
  if (std::fclose(out) != 0 || !written) {
    problem = "cannot write " + path_ + ": " + std::strerror(written ? errno : reason);
    return false;
  }
  return true;
}

}  // namespace basestation

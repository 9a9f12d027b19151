/*
 * Writes a JUnit XML report in two stages, because a suite's opening tag holds totals that are
 * known after its cases. Each result goes at once to a separate cases file while the counters
 * grow; write() then puts the header with the totals into the report and copies the cases in
 * behind it. With beginSuite the cases are split into several suites, each remembered by its
 * offset in the cases file and the counters at its start. Errors on the cases file are stored when
 * they happen and reported by write(), so a caller may go on adding results without checking.
 */
#include "tools/handset/reports/junit.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "tools/handset/system/clock.h"
#include "tools/handset/system/whole_file.h"
#include "tools/handset/wire/numbers.h"
#include "tools/handset/wire/wire_text.h"

namespace basestation {

namespace {

// Text for a system-out element: as xmlText, line by line.
std::string xmlLines(const std::string& text) {
  std::string out;
  for (const std::string_view line : splitLines(text)) out += xmlText(line) + "\n";
  return out;
}

// Empty output gives no element at all, which lets a plain pass end as a self-closing testcase.
std::string systemOutElement(const std::string& text) {
  return text.empty() ? "" : "      <system-out>" + xmlLines(text) + "</system-out>\n";
}

// The temporary folder of the environment, where the cases of a report for
// a device wait (a device has no folder of its own to write in), and the
// variable that named it (empty for the default).
struct TemporaryFolder {
  std::string variable;
  std::string folder;
};

// TMPDIR goes before TEMP. The constructor asks for the folder to make its file, and write() asks
// again to explain a failure.
TemporaryFolder temporaryFolder() {
  for (const char* variable : {"TMPDIR", "TEMP"}) {
    if (const char* folder = std::getenv(variable)) return {variable, folder};
  }
  return {"", "/tmp"};
}

// "cannot write PATH: ...": no file could be made in `temporary` (for the
// system's reason `code`), said with where the folder came from, since
// nothing in the command line names it.
std::string noTemporaryFile(const std::string& path, const TemporaryFolder& temporary, int code) {
  const std::string where = temporary.variable.empty()
                                ? temporary.folder + " (TMPDIR is not set)"
                                : temporary.variable + "=" + escape(temporary.folder);
  return "cannot write " + path + ": a report for a device is put together first in the " +
         "temporary folder, " + where + ", and no file can be made there (" + std::strerror(code) +
         "): set TMPDIR to a folder that exists and may be written";
}

// Where the cases of a report for a device wait: a name of its own in the
// temporary folder.
std::string temporaryCasesPath(const TemporaryFolder& temporary) {
  return temporary.folder + "/handset-junit-" +
         std::to_string(Clock::now().time_since_epoch().count()) + ".cases";
}

}  // namespace

// Control characters are escaped first, then the five characters special to XML, so whatever the
// first step produces is covered as well. Quotes are included because the result is also put into
// attributes: a<"b" becomes a&lt;&quot;b&quot;.
std::string xmlText(std::string_view text) {
  std::string out;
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

// Opens the cases file straight away, beside the report or, for a device, in the temporary folder.
// The mode allows reading back what was written, and binary keeps the offsets of ftell plain byte
// counts.
JunitReport::JunitReport(std::string suite, std::string path)
    : suite_(std::move(suite)), path_(std::move(path)), cases_(nullptr, std::fclose) {
  device_ = pathKind(path_) == PathKind::kDevice;
  casesPath_ = device_ ? temporaryCasesPath(temporaryFolder()) : path_ + ".cases";
  errno = 0;
  cases_.reset(std::fopen(casesPath_.c_str(), "w+b"));
  // In casesError_ 0 means no error, so a failure that left errno at 0 is recorded as EIO. The
  // same is done wherever this field is set.
  if (!cases_) casesError_ = errno != 0 ? errno : EIO;
}

JunitReport::~JunitReport() {
  if (cases_) {
    // Closed before it is removed, since some systems refuse to delete an open file. A file that
    // could not be opened is not removed.
    cases_.reset();
    std::remove(casesPath_.c_str());
  }
}

// Every kind of result ends here. `body` must be finished XML, as it is written unescaped; name
// and suite are escaped here.
void JunitReport::add(const std::string& name, double seconds, const std::string& body) {
  ++tests_;
  if (!cases_) return;  // reported by write
  // The latest suite begun owns the case; without suites it is the name given to the constructor.
  const std::string& suite = suites_.empty() ? suite_ : suites_.back().name;
  const std::string head = "    <testcase name=\"" + xmlText(name) + "\" classname=\"" +
                           xmlText(suite) + "\" time=\"" + formatFixed(seconds, 3) + "\"";
  const std::string text = body.empty() ? head + "/>\n" : head + ">\n" + body + "    </testcase>\n";
  errno = 0;
  // The first error is kept, as a later one is often just its consequence.
  if (std::fwrite(text.data(), 1, text.size(), cases_.get()) != text.size() && casesError_ == 0) {
    casesError_ = errno != 0 ? errno : EIO;
  }
}

void JunitReport::passed(const std::string& name, double seconds) {
  add(name, seconds, "");
}

void JunitReport::beginSuite(const std::string& name, double seconds) {
  // A suite reaches from this offset to the start of the next, so call this before adding the
  // suite's first case. The counters are stored along with it: if the first suite had 3 cases, the
  // second stores 3, and a total of 5 later gives it 2.
  const long start = cases_ ? std::ftell(cases_.get()) : 0;
  suites_.push_back(Suite{name, seconds, start, tests_, failures_, errors_, skipped_});
}

void JunitReport::passed(const std::string& name, double seconds, const std::string& systemOut) {
  add(name, seconds, systemOutElement(systemOut));
}

void JunitReport::failure(const std::string& name, double seconds, const std::string& message,
                          const std::string& detail, const std::string& systemOut) {
  ++failures_;
  add(name, seconds,
      "      <failure message=\"" + xmlText(message) + "\">" + xmlText(message) +
          (detail.empty() ? "" : "\n" + xmlLines(detail)) + "</failure>\n" +
          systemOutElement(systemOut));
}

void JunitReport::skipped(const std::string& name, double seconds, const std::string& message,
                          const std::string& systemOut) {
  ++skipped_;
  add(name, seconds,
      "      <skipped message=\"" + xmlText(message) + "\"/>\n" + systemOutElement(systemOut));
}

void JunitReport::failed(const std::string& name, double seconds, const std::string& expected,
                         const std::string& received) {
  // A mismatch counts as a failure like those of failure(); the type attribute tells them apart.
  ++failures_;
  add(name, seconds,
      "      <failure type=\"mismatch\" message=\"expected " + xmlText(expected) + ", got " +
          xmlText(received) + "\">expected: " + xmlText(expected) +
          "\nreceived: " + xmlText(received) + "</failure>\n");
}

void JunitReport::error(const std::string& name, double seconds, const std::string& message,
                        const std::string& type) {
  // Kept apart from failures_, since the report totals errors in an attribute of their own.
  ++errors_;
  add(name, seconds,
      "      <error type=\"" + xmlText(type) + "\" message=\"" + xmlText(message) + "\"/>\n");
}

bool JunitReport::write(double seconds, std::string& problem) {
  // Each errno read right after the call that failed, before anything
  // else may change it.
  errno = 0;
  // Flushing brings out write errors that were still waiting in the buffer. The move to the start
  // is needed for the copying below, and C also demands a flush or a seek between writing a stream
  // and reading it.
  if (cases_ && casesError_ == 0 &&
      (std::fflush(cases_.get()) != 0 || std::fseek(cases_.get(), 0, SEEK_SET) != 0)) {
    casesError_ = errno != 0 ? errno : EIO;
  }
  // Also catches a cases file that was never opened, so cases_ is not null from here on.
  if (casesError_ != 0) {
    problem = device_ ? noTemporaryFile(path_, temporaryFolder(), casesError_)
                      : "cannot write " + casesPath_ + ": " + std::strerror(casesError_);
    return false;
  }
  // Put together beside the report, which it replaces once whole.
  WholeFile whole(path_);
  std::string reason;
  if (!whole.opened()) {
    whole.finish(reason);
    problem = "cannot write " + path_ + ": " + reason;
    return false;
  }
  // Shared by the root element and the suites. The skipped count is not in it, because it is
  // written on the suites and not on the root.
  const auto counts = [](long long tests, long long failures, long long errors, double time) {
    return " tests=\"" + std::to_string(tests) + "\" failures=\"" + std::to_string(failures) +
           "\" errors=\"" + std::to_string(errors) + "\" time=\"" + formatFixed(time, 3) + "\"";
  };
  const std::string all = counts(tests_, failures_, errors_, seconds);
  std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites name=\"" +
                     (suites_.empty() ? std::string("handset") : xmlText(suite_)) + "\"" + all +
                     ">\n";
  // Without beginSuite there is one suite, with the same totals as the root element around it.
  if (suites_.empty()) {
    head += "  <testsuite name=\"" + xmlText(suite_) + "\"" + all + " skipped=\"" +
            std::to_string(skipped_) + "\">\n";
  }
  whole.write(head);
  // Each suite's cases: from its start in the cases file to the next one's.
  const auto copy = [&](long length) {
    char chunk[4096];
    while (length != 0) {
      const std::size_t want = length < 0 || length > static_cast<long>(sizeof chunk)
                                   ? sizeof chunk
                                   : static_cast<std::size_t>(length);
      errno = 0;
      const std::size_t got = std::fread(chunk, 1, want, cases_.get());
      // Nothing read means the end or an error; ferror tells which, and an error is handed to
      // `whole` so that finish can report it.
      if (got == 0) {
        if (std::ferror(cases_.get())) whole.fail(errno);
        break;
      }
      whole.write(std::string_view(chunk, got));
      if (length > 0) length -= static_cast<long>(got);
    }
  };
  if (suites_.empty()) {
    copy(-1);
    whole.write("  </testsuite>\n");
  }
  // Each copy goes on where the previous one stopped, without seeking, so the suites must be
  // written in the order they were begun.
  for (std::size_t i = 0; i < suites_.size(); ++i) {
    const Suite& suite = suites_[i];
    const bool last = i + 1 == suites_.size();
    const long end = last ? -1 : suites_[i + 1].start;
    // A suite's own count is the next suite's stored counter less its own, with the running total
    // standing in for the next one after the last suite.
    const long long tests = (last ? tests_ : suites_[i + 1].tests) - suite.tests;
    const long long failures = (last ? failures_ : suites_[i + 1].failures) - suite.failures;
    const long long errors = (last ? errors_ : suites_[i + 1].errors) - suite.errors;
    const long long skipped = (last ? skipped_ : suites_[i + 1].skipped) - suite.skipped;
    const std::string suiteHead = "  <testsuite name=\"" + xmlText(suite.name) + "\"" +
                                  counts(tests, failures, errors, suite.seconds) + " skipped=\"" +
                                  std::to_string(skipped) + "\">\n";
    whole.write(suiteHead);
    copy(last ? -1 : end - suite.start);
    whole.write("  </testsuite>\n");
  }
  whole.write("</testsuites>\n");
  // The writes above are not checked one by one; their outcome is asked for once, here.
  if (!whole.finish(reason)) {
    problem = "cannot write " + path_ + ": " + reason;
    return false;
  }
  return true;
}

}  // namespace basestation

// A JUnit XML report of a run, as CI servers read it: one testsuite (a script,
// or the requests of a command line), one testcase per request, named by its
// line number and words, with a failure for a reply other than expected and
// an error for a request that got no reply. Times in seconds.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace basestation {

class JunitReport {
 public:
  // The report goes to `path`. The testcases wait in PATH.cases until then,
  // so memory stays bounded however long the script (a file beside the
  // report, since a temporary folder may not be writable, as on Windows);
  // for a device such as /dev/stdout, which has no folder of its own, in
  // the temporary folder.
  JunitReport(std::string suite, std::string path);
  ~JunitReport();
  JunitReport(const JunitReport&) = delete;
  JunitReport& operator=(const JunitReport&) = delete;

  void passed(const std::string& name, double seconds);
  // A reply other than `expected`.
  void failed(const std::string& name, double seconds, const std::string& expected,
              const std::string& received);
  // No reply (or, with another `type`, nothing else to judge): `message`
  // says why.
  void error(const std::string& name, double seconds, const std::string& message,
             const std::string& type = "no reply");

  // Starts a testsuite of its own, `seconds` long: the cases recorded from
  // now on belong to it. Called before the first case or never; without it,
  // every case belongs to the suite the report was made with (which
  // otherwise names the whole report).
  void beginSuite(const std::string& name, double seconds);
  // A passed case, with `systemOut` (lines kept) for the CI server to show.
  void passed(const std::string& name, double seconds, const std::string& systemOut);
  // A failure in the case's own words: `message` on one line, `detail`
  // under it, and `systemOut` beside it.
  void failure(const std::string& name, double seconds, const std::string& message,
               const std::string& detail, const std::string& systemOut);

  // A case that was not run: `message` says why.
  void skipped(const std::string& name, double seconds, const std::string& message,
               const std::string& systemOut);

  // Writes the report, the suite taking `seconds`. False with the reason in
  // `problem`.
  bool write(double seconds, std::string& problem);

 private:
  void add(const std::string& name, double seconds, const std::string& body);

  std::string suite_;
  std::string path_;
  std::string casesPath_;
  bool device_ = false;  // the cases wait in the temporary folder
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> cases_;
  int casesError_ = 0;  // errno when the cases file could not be made
  // A suite begun by beginSuite: where its cases start in the cases file,
  // and the counts before them.
  struct Suite {
    std::string name;
    double seconds;
    long start;
    long long tests, failures, errors, skipped;
  };
  std::vector<Suite> suites_;
  long long tests_ = 0;
  long long failures_ = 0;
  long long errors_ = 0;
  long long skipped_ = 0;
};

// `text` for an XML attribute or element: bytes outside printable ASCII
// escaped as in wire text, then &, <, >, " and ' as entities.
std::string xmlText(std::string_view text);

}  // namespace basestation

// A JUnit XML report of a run, as CI servers read it: one testsuite (a script,
// or the requests of a command line), one testcase per request, named by its
// line number and words, with a failure for a reply other than expected and
// an error for a request that got no reply. Times in seconds.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace basestation {

class JunitReport {
 public:
  // The testcases wait in a temporary file, so memory stays bounded however
  // long the script.
  explicit JunitReport(std::string suite);

  void passed(const std::string& name, double seconds);
  // A reply other than `expected`.
  void failed(const std::string& name, double seconds, const std::string& expected,
              const std::string& received);
  // No reply: `message` says why.
  void error(const std::string& name, double seconds, const std::string& message);

  // Writes the report to `path`, the suite taking `seconds`. False with the
  // reason in `problem`.
  bool write(const std::string& path, double seconds, std::string& problem);

 private:
  void add(const std::string& name, double seconds, const std::string& body);

  std::string suite_;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> cases_;
  long long tests_ = 0;
  long long failures_ = 0;
  long long errors_ = 0;
};

// `text` for an XML attribute or element: bytes outside printable ASCII
// escaped as in wire text, then &, <, >, " and ' as entities.
std::string xmlText(std::string_view text);

}  // namespace basestation

// The JUnit XML report of `handset conform`: one testsuite a group, one
// testcase a case; FAILED is a failure, BLOCKED skipped with its cause,
// NON-STRICT and INFORMATIONAL pass with their message in system-out; a
// selected case left out for want of --station-command is skipped, saying so.
#pragma once

#include <string>
#include <vector>

#include "tools/handset/suite/case_result.h"
#include "tools/handset/suite/suite_case.h"

namespace basestation {

// Writes the report of `results`, a run of `seconds`, and of the `leftOut`
// cases (each in its group, in table order) to `path`: whole or not at all,
// through a temporary file in the same folder renamed into place (a device
// such as /dev/stdout written in place, as JunitReport writes one). False
// with the reason in `error`.
// A run at a `pace` other than 1 names it in the report's name.
bool writeConformJunit(const std::string& path, const std::vector<CaseResult>& results,
                       const std::vector<LeftOut>& leftOut, double seconds, std::string& error,
                       double pace = 1);

// Writes, as writeConformJunit does, the report of a run that judged no
// case (exit status 3): one testcase, an error saying `why`, so no earlier
// run's report is left to be read as this one's.
bool writeConformJunitNotJudged(const std::string& path, const std::string& why, double seconds,
                                std::string& error);

}  // namespace basestation

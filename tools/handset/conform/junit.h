// The JUnit XML report of `handset conform`: one testsuite a group, one
// testcase a case; FAILED is a failure, BLOCKED skipped with its cause,
// NON-STRICT and INFORMATIONAL pass with their message in system-out.
#pragma once

#include <string>
#include <vector>

#include "tools/handset/conform/result.h"
#include "tools/handset/conform/suite.h"

namespace basestation {

// Writes the report of `results`, a run of `seconds`, to `path`. False with
// the reason in `error`.
bool writeConformJunit(const std::string& path, const std::vector<CaseResult>& results,
                       double seconds, std::string& error);

}  // namespace basestation

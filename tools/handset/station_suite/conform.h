// The station suite's front door: the headers `handset conform`
// (commands/conform.cc) runs it through. The cases live in cases/, one file a
// group, listed and selected by suite; the harness in client_connection,
// station_process, timeline, main_session, fresh_sessions, station_plan and
// sessions (which runs them all), the results of a run in results and the
// line that reproduces a failed case in reproduce. What both suites share (a
// case's result, the board and the rows) is in suite/, their reports (the
// table and JSON Lines, JUnit, the page, the run's end) in reports/.
#pragma once

#include "tools/handset/reports/conform_html.h"
#include "tools/handset/reports/conform_junit.h"
#include "tools/handset/reports/conform_report.h"
#include "tools/handset/reports/run_end.h"
#include "tools/handset/station_suite/case.h"
#include "tools/handset/station_suite/fresh_sessions.h"
#include "tools/handset/station_suite/main_session.h"
#include "tools/handset/station_suite/reproduce.h"
#include "tools/handset/station_suite/results.h"
#include "tools/handset/station_suite/sessions.h"
#include "tools/handset/station_suite/station_process.h"
#include "tools/handset/station_suite/suite.h"
#include "tools/handset/suite/case_result.h"
#include "tools/handset/suite/decided_rows.h"

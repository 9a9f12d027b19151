// The station suite's front door: the headers `handset conform`
// (commands/conform.cc) runs it through. The cases live in cases/, one file a
// group, listed and selected by suite; the harness in client_connection,
// station_process, child_process, private_network, timeline, main_session,
// fresh_sessions, station_plan and sessions (which runs them all), the
// results of a run in results; the reports in report (the table and JSON
// Lines), junit and conform_html. What both suites share (a case's result,
// the board and the rows) is in suite/.
#pragma once

#include "tools/handset/conform/case.h"
#include "tools/handset/conform/conform_html.h"
#include "tools/handset/conform/fresh_sessions.h"
#include "tools/handset/conform/junit.h"
#include "tools/handset/conform/main_session.h"
#include "tools/handset/conform/report.h"
#include "tools/handset/conform/results.h"
#include "tools/handset/conform/run_end.h"
#include "tools/handset/conform/sessions.h"
#include "tools/handset/conform/station_process.h"
#include "tools/handset/conform/suite.h"
#include "tools/handset/suite/case_result.h"
#include "tools/handset/suite/decided_rows.h"

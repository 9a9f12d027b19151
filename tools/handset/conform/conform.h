// The conformance suite's front door: the headers `handset conform`
// (commands/conform.cc) runs it through. The cases live in cases/, one file a
// group, listed and selected by suite; the harness in client_connection,
// station_process, child_process, private_network, timeline, main_session,
// fresh_sessions, station_plan and sessions (which runs them all),
// each case's result in case_result and those of a run in results; the
// reports in report (the list, the table and JSON Lines), decided_rows (the
// rows as the run decides them), junit and conform_html.
#pragma once

#include "tools/handset/conform/case.h"
#include "tools/handset/conform/case_result.h"
#include "tools/handset/conform/conform_html.h"
#include "tools/handset/conform/decided_rows.h"
#include "tools/handset/conform/fresh_sessions.h"
#include "tools/handset/conform/junit.h"
#include "tools/handset/conform/main_session.h"
#include "tools/handset/conform/report.h"
#include "tools/handset/conform/results.h"
#include "tools/handset/conform/run_end.h"
#include "tools/handset/conform/sessions.h"
#include "tools/handset/conform/station_process.h"
#include "tools/handset/conform/suite.h"

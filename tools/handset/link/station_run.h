// One run of requests against the station, the command line's or a
// script's: its options, streams and state in one place, from the connect to
// the exit status.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include "tools/handset/cli/command_line.h"
#include "tools/handset/link/station_link.h"
#include "tools/handset/output/reply_printer.h"
#include "tools/handset/output/spinner.h"
#include "tools/handset/reports/run_html.h"
#include "tools/handset/reports/run_junit.h"

namespace basestation {

class StationRun {
 public:
  // `suite` names the run in its JUnit report, `heading` on its page;
  // replies go to `out`, errors and the spinner to `err`.
  StationRun(const Options& options, std::string suite, const std::string& heading, std::FILE* out,
             std::FILE* err);
  StationRun(const StationRun&) = delete;
  StationRun& operator=(const StationRun&) = delete;

  // Connects: RunStatus::kOk, or the status that ends the run (the reason printed).
  RunStatus open();

  // Sends `request` and prints its reply, or, once the run has ended, records
  // it as not sent. `line` is its script line (0 for the command line),
  // `where` names it in messages, `name` in the report.
  void send(const Request& request, int line, const std::string& where, const std::string& name);

  // Kept from an exit status of 0 by a line that was not understood.
  void markUnclean() { clean_ = false; }

  RunStatus status() const { return status_; }
  bool reportWanted() const { return report_.wanted() || html_.wanted(); }

  // How the run ended, once its report is written: kStationFailed too when a
  // reply was not as expected or a line was not understood.
  RunStatus finish();

 private:
  // The last request sent, recorded in the reports once no more bytes can
  // come with it: with the next request, or at the end of the run.
  struct Sent {
    Request request;
    std::string name;
    Outcome outcome;
  };
  void recordLast();

  std::FILE* err_;
  Spinner spinner_;
  StationSession session_;
  RunReport report_;
  RunHtml html_;
  ReplyPrinter printer_;
  RunStatus status_ = RunStatus::kOk;
  std::optional<Sent> last_;
  std::string stop_;   // why the requests after the run ended are not sent
  bool clean_ = true;  // every reply as expected, every line understood
};

}  // namespace basestation

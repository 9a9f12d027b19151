// The HTML report of a run of requests (a script or the command line), when
// --html asked for one: a row per request, and a lane per connection with
// its connect, requests, replies and end on the timeline.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "tools/handset/cli/command_line.h"
#include "tools/handset/output/run_outcome.h"
#include "tools/handset/reports/html.h"
#include "tools/handset/system/clock.h"
#include "tools/handset/wire/request_reply.h"

namespace basestation {

class RunHtml {
 public:
  // `heading` says what ran ("handset script FILE").
  RunHtml(const Options& options, const std::string& heading);

  bool wanted() const { return model_.has_value(); }

  // The connection the following exchanges use was made.
  void connected();
  // One exchange of `request` over the current connection, sent at `sent`.
  void exchanged(const Request& request, const RequestReply& exchange, Clock::time_point sent);
  // What became of `request`, as the row `name`; the exchanges since the
  // last row belong to it.
  void record(const std::string& name, const Request& request, const Outcome& outcome);
  // A request the run ended before, and why.
  void notSent(const std::string& name, const std::string& why);

  // Writes the page: `status`, or kStationFailed when it could not be
  // written (the reason printed).
  RunStatus finish(RunStatus status, std::FILE* err);

 private:
  double now() const;
  void log(double at, const std::string& what);
  // Adds the marks of the row being recorded, now that its index (`row`, -1
  // when left out) and result are known.
  void addPendingMarks(int row, bool failed);

  // A mark held until its row is recorded.
  struct PendingMark {
    std::size_t lane;
    double at;
    MarkKind kind;
    std::string label;
  };

  std::optional<ReportModel> model_;
  std::string path_;
  const Clock::time_point start_ = Clock::now();
  std::size_t lane_ = 0;
  bool open_ = false;                      // a connection is current
  bool answered_ = false;                  // it brought a reply
  std::string pendingLog_;                 // events of the row being recorded
  std::vector<PendingMark> pendingMarks_;  // and its marks
};

}  // namespace basestation

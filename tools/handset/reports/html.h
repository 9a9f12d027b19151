// The HTML report of a run (--html): one self-contained page with the
// summary, a row per case or exchange folding out its wire log, and the
// timeline of the client connections. Every command that reports a run
// (script, conform, and whatever else drives a station or is driven by
// clients) fills a ReportModel and writes it with writeHtmlReport, so all
// reports look alike. Nothing on the page is fetched or scripted.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "tools/handset/reports/timeline_svg.h"

namespace basestation {

// How a row's result is shown: the colour of its word.
enum class RowTone { kPassed, kNotice, kFailed, kSkipped };

struct ReportRow {
  std::string name;    // a case id, or a script line and its words
  std::string title;   // what the case checks; may be empty
  std::string result;  // the text report's word: OK, FAILED, MISMATCH...
  RowTone tone = RowTone::kPassed;
  double seconds = 0;
  std::string message;   // why, for every result but a plain pass
  std::string expected;  // a failure on bytes: what should have come
  std::string received;  // and what came
  std::string wireLog;   // one line per event, each "SECONDS what"
  // Where the rule a case checks is explained, as the text report points to
  // it: relative to the source tree ("docs/protocol.md#ID"); its link is
  // taken from ReportModel::rulesUrl.
  std::string rule;
  // A command line that sends a failed case's requests again, to copy.
  std::string reproduce;
};

// What the report is of.
struct ReportSummary {
  std::string heading;  // "handset conform", "handset script FILE"
  std::string target;   // what was tested: HOST:PORT or a station command
  std::string started;  // when, as UTC text (utcNow)
  std::string version;  // the handset's
  double seconds = 0;   // how long the run took
  int exitStatus = 0;   // as the process ends
  std::string verdict;  // the text report's closing line, if it has one
};

// Limits that keep a page under a megabyte whatever the station sent: rows,
// the bytes of their messages, logs and reproduce lines together, timeline
// marks, and the label and row name in each mark's tooltip (a case id fits
// whole).
constexpr std::size_t kMaxReportRows = 600;
constexpr std::size_t kMaxRowLogBytes = 8 * 1024;
constexpr std::size_t kMaxReportLogBytes = 192 * 1024;
constexpr std::size_t kMaxTimelineMarks = 2000;
constexpr std::size_t kMaxMarkLabel = 48;
constexpr std::size_t kMaxMarkRowName = 40;
// Failed rows and their marks are kept beyond the limits above, up to these
// many more: a long run's one failure is what its page is read for.
constexpr std::size_t kMaxKeptFailedRows = 200;
constexpr std::size_t kMaxKeptFailedMarks = 3 * kMaxKeptFailedRows;

// A run's report as it is filled. The counts of results stay exact when
// rows or marks beyond the limits above are left out.
class ReportModel {
 public:
  ReportSummary summary;
  std::string rowsHeading = "Exchanges";  // "Cases" for conform
  // Where the rules' links lead (--rules-url): each row's rule after it.
  // Empty: relative to the page, as the rule is written.
  std::string rulesUrl;

  // Adds a row; its index is what marks refer to (-1 when it is left out:
  // past kMaxReportRows, unless a failed one within kMaxKeptFailedRows).
  int addRow(ReportRow row);
  // The index the next row will have, -1 once rows are left out.
  int nextRow() const {
    return rows_.size() < kMaxReportRows ? static_cast<int>(rows_.size()) : -1;
  }
  // Starts a group of lanes: a case named `name` with connections of its
  // own, its row `row`; its index.
  std::size_t addGroup(std::string name, int row);
  // Starts a lane (a client connection) named `name`, in group `group` if
  // one is given; its index.
  std::size_t addLane(std::string name, int group = -1);
  // A mark on lane `lane` at `at` seconds; `label` is cut to kMaxMarkLabel.
  // A mark of a failed row (`failed`) is kept beyond kMaxTimelineMarks.
  void addMark(std::size_t lane, double at, MarkKind kind, std::string label, int row = -1,
               bool failed = false);
  void addPassGrid(double from, double to, double period) {
    timeline_.grids.push_back(PassGrid{from, to, period});
  }

  const std::vector<ReportRow>& rows() const { return rows_; }
  const ConnectionTimeline& timeline() const { return timeline_; }
  // Each result word with how many rows had it, in the order first seen.
  struct Count {
    std::string result;
    RowTone tone;  // of the first row with it
    long long rows;
  };
  const std::vector<Count>& counts() const { return counts_; }
  long long rowsLeftOut() const { return rowsLeftOut_; }
  long long marksLeftOut() const { return marksLeftOut_; }

 private:
  std::vector<ReportRow> rows_;
  std::vector<Count> counts_;
  ConnectionTimeline timeline_;
  std::size_t marks_ = 0;
  std::size_t failedRowsKept_ = 0;   // beyond kMaxReportRows
  std::size_t failedMarksKept_ = 0;  // beyond kMaxTimelineMarks
  std::size_t logBytes_ = 0;
  long long rowsLeftOut_ = 0;
  long long marksLeftOut_ = 0;
};

// The link to `rule` ("docs/protocol.md#ID") under `rulesUrl`, the folder
// that holds docs/ (a trailing slash optional); `rule` itself without one.
std::string ruleLink(const std::string& rulesUrl, const std::string& rule);

// The time `secondsAgo` before now as "YYYY-MM-DD HH:MM:SS UTC".
std::string utcNow(double secondsAgo = 0);

// The page of `model`.
std::string htmlReport(const ReportModel& model);

// Writes the page to `path`; false with the reason in `problem`.
bool writeHtmlReport(const ReportModel& model, const std::string& path, std::string& problem);

}  // namespace basestation

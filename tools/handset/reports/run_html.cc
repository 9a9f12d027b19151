/*
 * Follows a run's connections and requests and turns them into the rows and timeline of its HTML
 * page. Log lines and marks gather as things happen, until record or notSent makes the row they
 * belong to. A connection is announced by connected, then each request goes through exchanged and
 * record, and finish closes the timeline and writes the page. Without --html there is no model,
 * and these calls do nothing.
 */
#include "tools/handset/reports/run_html.h"

#include "tools/handset/cli/expected_reply.h"
#include "tools/handset/output/lines.h"
#include "tools/handset/output/output.h"
#include "tools/handset/reports/run_verdict.h"
#include "tools/handset/wire/numbers.h"
#include "tools/handset/wire/wire_text.h"

namespace basestation {

RunHtml::RunHtml(const Options& options, const std::string& heading) {
  if (options.htmlPath.empty()) return;
  path_ = options.htmlPath;
  model_.emplace();
  model_->summary.heading = heading;
  model_->summary.target = stationName(options);
  model_->summary.started = utcNow();
  model_->summary.version = HANDSET_VERSION;
}

double RunHtml::now() const {
  return std::chrono::duration<double>(Clock::now() - start_).count();
}

// Lanes count from 0 and the page from 1, so lane 0 at 1.5 seconds gives "1.500 connection 1
// connected". The lines go to the next row that record makes.
void RunHtml::log(double at, const std::string& what) {
  pendingLog_ +=
      formatFixed(at, 3) + " connection " + std::to_string(lane_ + 1) + " " + what + "\n";
}

void RunHtml::connected() {
  if (!model_) return;
  const double at = now();
  lane_ = model_->addLane("connection " + std::to_string(model_->timeline().lanes.size() + 1));
  open_ = true;
  answered_ = false;
  // Added at once, unlike the marks of an exchange: it points ahead to the row not yet recorded,
  // or to none once rows are being left out.
  model_->addMark(lane_, at, MarkKind::kConnect, "connected", model_->nextRow());
  log(at, "connected");
}

void RunHtml::exchanged(const Request& request, const RequestReply& exchange,
                        Clock::time_point sent) {
  if (!model_ || !open_) return;
  // Both times count from start_, like now(): a request sent at 2.0 that waited 0.25 has its reply
  // at 2.25.
  const double at = std::chrono::duration<double>(sent - start_).count();
  const double end = at + std::chrono::duration<double>(exchange.waited).count();
  // The marks wait for their row: whether it is kept depends on its result.
  pendingMarks_.push_back(PendingMark{lane_, at, MarkKind::kRequest, request.words});
  log(at, "> " + escape(request.wire));
  // Logged whatever the status, so bytes that came before a close or a timeout are still seen.
  if (!exchange.received.empty()) log(end, "< " + escape(exchange.received));
  switch (exchange.status) {
    case RequestReplyStatus::kReply:
      // The first reply on a connection gets a mark of its own kind; connected resets answered_
      // for the next one.
      pendingMarks_.push_back(PendingMark{lane_, end,
                                          answered_ ? MarkKind::kReply : MarkKind::kAccepted,
                                          readableMessage(replyOf(exchange))});
      answered_ = true;
      return;
    case RequestReplyStatus::kClosed:
      pendingMarks_.push_back(PendingMark{lane_, end, MarkKind::kClose, "closed by the station"});
      log(end, "closed by the station");
      break;
    case RequestReplyStatus::kFailed:
      pendingMarks_.push_back(PendingMark{lane_, end, MarkKind::kReset, "connection failed"});
      log(end, "connection failed");
      break;
    // The connection still counts as open here, so finish can mark its close.
    case RequestReplyStatus::kTimedOut:
      log(end, "no reply in time");
      return;
    case RequestReplyStatus::kInterrupted:
      log(end, "interrupted (Ctrl-C)");
      return;
  }
  // Reached only when the connection was closed or failed. Further exchanges are ignored until
  // connected is called again, and finish adds no second end mark.
  open_ = false;
}

void RunHtml::record(const std::string& name, const Request& request, const Outcome& outcome) {
  if (!model_) return;
  ReportRow row;
  row.name = name;
  row.seconds = std::chrono::duration<double>(outcome.exchange.waited).count();
  row.wireLog = std::move(pendingLog_);
  // A moved-from string has no guaranteed content, so it is emptied before the next row's log
  // begins.
  pendingLog_.clear();
  switch (verdictOf(outcome)) {
    case RequestVerdict::kPassed:
      row.result = "OK";
      break;
    case RequestVerdict::kMismatch:
      row.result = "MISMATCH";
      row.tone = RowTone::kFailed;
      row.message = "the reply differs from the one expected" +
                    (outcome.unasked.empty() ? "" : "; " + outcome.unasked);
      // A mismatch presupposes an expected reply; it is dereferenced without a check.
      row.expected = expectedText(*request.expected);
      row.received = readableMessage(replyOf(outcome.exchange));
      break;
    case RequestVerdict::kUnasked:
      row.result = "UNASKED BYTES";
      row.tone = RowTone::kFailed;
      row.message = outcome.unasked;
      break;
    case RequestVerdict::kNoReply:
      row.result = "NO REPLY";
      row.tone = RowTone::kFailed;
      row.message = whyUnanswered(outcome.status, outcome.failure);
      break;
  }
  // Read before the row is moved into the model. Failed rows and their marks may be kept beyond
  // the usual limits.
  const bool failed = row.tone == RowTone::kFailed;
  addPendingMarks(model_->addRow(std::move(row)), failed);
}

// Gives every waiting mark the same row, -1 for none, and empties the list so that none is added
// twice.
void RunHtml::addPendingMarks(int row, bool failed) {
  for (PendingMark& mark : pendingMarks_) {
    model_->addMark(mark.lane, mark.at, mark.kind, std::move(mark.label), row, failed);
  }
  pendingMarks_.clear();
}

void RunHtml::notSent(const std::string& name, const std::string& why) {
  if (!model_) return;
  ReportRow row;
  row.name = name;
  row.result = "NOT SENT";
  row.tone = RowTone::kSkipped;
  row.message = "not sent: " + why;
  addPendingMarks(model_->addRow(std::move(row)), false);
}

RunStatus RunHtml::finish(RunStatus status, std::FILE* err) {
  if (!model_) return status;
  const double at = now();
  // Marks still waiting belong to an exchange that was never recorded, so they go in without a
  // row.
  addPendingMarks(-1, false);
  if (open_) model_->addMark(lane_, at, MarkKind::kClose, "closed by the handset");
  model_->summary.seconds = at;
  model_->summary.exitStatus = exitStatus(status);
  std::string problem;
  if (writeHtmlReport(*model_, path_, problem)) return status;
  printMessage(err, "--html: " + problem);
  // A page that cannot be written changes only a good status; one that already tells of trouble is
  // kept.
  return status == RunStatus::kOk ? RunStatus::kStationFailed : status;
}

}  // namespace basestation

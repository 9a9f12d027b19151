/*
 * Drives one run: open, then send for each request, then finish, with status_ deciding whether a
 * request still goes out. Each sent request is held back in last_ until the next send or the
 * finish, because stray bytes may still be added to its outcome before both reports get it.
 */
#include "tools/handset/link/station_run.h"

#include <utility>

#include "tools/handset/reports/run_verdict.h"

namespace basestation {

StationRun::StationRun(const Options& options, std::string suite, const std::string& heading,
                       std::FILE* out, std::FILE* err)
    : err_(err),
      spinner_(err, showProgress(options, err)),
      session_(options, spinner_, err),
      report_(options, std::move(suite)),
      html_(options, heading),
      printer_(options, out, err) {
  if (html_.wanted()) session_.reportTo(&html_);
}

RunStatus StationRun::open() {
  status_ = session_.open();
  stop_ = session_.failure();
  return status_;
}

void StationRun::send(const Request& request, int line, const std::string& where,
                      const std::string& name) {
  // Comes before the status check, so the request that ended the run is recorded ahead of those
  // not sent.
  recordLast();
  if (status_ != RunStatus::kOk) {
    report_.notSent(name, stop_);
    html_.notSent(name, stop_);
    return;
  }
  last_ = Sent{request, name, session_.send(request, printer_, line, where)};
  status_ = last_->outcome.status;
  stop_ = whyUnanswered(status_, last_->outcome.failure);
}

void StationRun::recordLast() {
  if (!last_) return;
  report_.record(last_->name, last_->request, last_->outcome);
  html_.record(last_->name, last_->request, last_->outcome);
  clean_ = clean_ && verdictOf(last_->outcome) == RequestVerdict::kPassed;
  last_.reset();
}

RunStatus StationRun::finish() {
  // Bytes after the last reply came with no request: that request failed.
  if (status_ == RunStatus::kOk && last_) session_.takeLeftovers(last_->outcome.unasked);
  recordLast();
  if (status_ == RunStatus::kOk && !clean_) status_ = RunStatus::kStationFailed;
  return html_.finish(report_.finish(status_, err_), err_);
}

}  // namespace basestation

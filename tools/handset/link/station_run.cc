#include "tools/handset/link/station_run.h"

#include <utility>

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
  if (status_ != RunStatus::kOk) {
    report_.notSent(name, stop_);
    html_.notSent(name, stop_);
    return;
  }
  const Outcome outcome = session_.send(request, printer_, line, where);
  report_.record(name, request, outcome);
  html_.record(name, request, outcome);
  clean_ = clean_ && outcome.matched && !outcome.unasked;
  status_ = outcome.status;
  stop_ = whyUnanswered(status_, outcome.failure);
}

RunStatus StationRun::finish() {
  if (status_ == RunStatus::kOk && session_.takeLeftovers()) clean_ = false;
  if (status_ == RunStatus::kOk && !clean_) status_ = RunStatus::kStationFailed;
  return html_.finish(report_.finish(status_, err_), err_);
}

}  // namespace basestation

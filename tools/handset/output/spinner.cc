#include "tools/handset/output/spinner.h"

namespace basestation {

namespace {

constexpr char kWheel[] = "|/-\\";
// Keeps the spinner on one line of a narrow terminal.
constexpr std::size_t kMaxLabel = 40;

}  // namespace

std::string spinnerLine(int frame, std::string_view label, Clock::duration waited) {
  std::string shortLabel(label.substr(0, kMaxLabel));
  if (label.size() > kMaxLabel) shortLabel += "...";
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(waited).count();
  return std::string("[") + kWheel[frame % 4] + "] " + shortLabel + ": waiting for the station, " +
         std::to_string(seconds) + " s";
}

void Spinner::show(std::string_view label, Clock::duration waited) {
  if (!enabled_) return;
  // The wheel turns with the seconds, so the line changes once a second and
  // is drawn only then.
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(waited).count();
  std::string line = spinnerLine(static_cast<int>(seconds % 4), label, waited);
  if (shown_ != 0 && line == line_) return;
  // Pads over a longer previous line instead of relying on terminal codes.
  const std::size_t pad = shown_ > line.size() ? shown_ - line.size() : 0;
  std::fprintf(stream_, "\r%s%*s", line.c_str(), static_cast<int>(pad), "");
  std::fflush(stream_);
  shown_ = line.size() + pad;
  line_ = std::move(line);
}

void Spinner::clear() {
  if (!enabled_ || shown_ == 0) return;
  std::fprintf(stream_, "\r%*s\r", static_cast<int>(shown_), "");
  std::fflush(stream_);
  shown_ = 0;
  line_.clear();
}

BackgroundSpinner::BackgroundSpinner(std::FILE* stream, bool enabled,
                                     std::function<std::string()> label, Clock::time_point since) {
  if (!enabled) return;
  thread_ = std::thread([this, stream, label = std::move(label), since] {
    Spinner spinner(stream, true);
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
      spinner.show(label(), Clock::now() - since);
      // Woken at once by stop(), so the line goes before what follows it.
      wake_.wait_for(lock, kProgressTick, [this] { return stopping_; });
    }
  });
}

void BackgroundSpinner::stop() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

}  // namespace basestation

// The waiting spinner: one line on the error stream, redrawn while the
// station is waited for, so people at a terminal see that it is.
#pragma once

#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "tools/handset/wire/request_reply.h"

namespace basestation {

// How often a wait that no reply ends redraws its spinner (load, conform).
constexpr auto kProgressTick = std::chrono::milliseconds(250);

// "[|] LABEL: waiting for the station, 12 s"; `frame` turns the wheel.
std::string spinnerLine(int frame, std::string_view label, Clock::duration waited);

// A one-line spinner on a stream; does nothing when disabled.
class Spinner {
 public:
  Spinner(std::FILE* stream, bool enabled) : stream_(stream), enabled_(enabled) {}
  ~Spinner() { clear(); }
  Spinner(const Spinner&) = delete;
  Spinner& operator=(const Spinner&) = delete;

  // Draws the line for `label` after `waited`, unless it is the line shown.
  void show(std::string_view label, Clock::duration waited);
  // Blanks the line so the next output starts clean.
  void clear();

 private:
  std::FILE* stream_;
  bool enabled_;
  std::string line_;       // the line shown now
  std::size_t shown_ = 0;  // characters on the line now, padding included
};

// A spinner of its own thread, shown every kProgressTick with the label
// `label` gives then and the time since `since`, until stop() (or its end)
// clears it: for a run whose waits are on other threads (load, conform).
// Does nothing when disabled.
class BackgroundSpinner {
 public:
  BackgroundSpinner(std::FILE* stream, bool enabled, std::function<std::string()> label,
                    Clock::time_point since);
  ~BackgroundSpinner() { stop(); }
  BackgroundSpinner(const BackgroundSpinner&) = delete;
  BackgroundSpinner& operator=(const BackgroundSpinner&) = delete;

  // Clears the line and returns once the thread has ended.
  void stop();

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace basestation

/*
 * Turns exchanges, waits and load runs into text for a terminal. Single messages are decoded to
 * one line each, with the raw bytes or a remark on their length where that helps. The spinner
 * redraws one line in place and keeps its width between calls, so show() and clear() can blank
 * what stood there. The load report pools the calls of all clients into a table of reply names and
 * a line of latencies.
 */
#include "tools/handset/report.h"

#include <algorithm>
#include <map>

#include "tools/handset/wire_text.h"

namespace basestation {

namespace {

constexpr char kWheel[] = "|/-\\";
// Keeps the spinner on one line of a narrow terminal.
constexpr std::size_t kMaxLabel = 40;

double toSeconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

std::string fixed(double value, int decimals) {
  char text[48];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// "1 call", "2 calls".
std::string counted(long long count, const std::string& noun) {
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

// One row of the load table: a name column, then a right-aligned count.
std::string tableRow(const std::string& name, long long count) {
  char row[96];
  std::snprintf(row, sizeof row, "%-20s %8lld\n", name.c_str(), count);
  return row;
}

}  // namespace

std::string replyLine(const Exchange& exchange, bool showWire) {
  // Only the first replySize bytes are decoded, while the wire text below shows everything that
  // was received, bytes after the reply included.
  const std::string_view reply = std::string_view(exchange.received).substr(0, exchange.replySize);
  const std::string readable = readableMessage(decodeMessage(reply));
  return showWire ? escape(exchange.received) + '\t' + readable : readable;
}

std::string decodeLine(std::string_view wire) {
  std::string line = readableMessage(decodeMessage(wire));
  // 0 stands for a message that never completes. Otherwise the rest is counted: 12 bytes with a
  // message of 9 tell of 3 ignored.
  const std::size_t size = completeMessageSize(wire);
  if (size == 0) {
    line += "  (incomplete: a field runs past the end)";
  } else if (size < wire.size()) {
    line += "  (" + std::to_string(wire.size() - size) + " bytes after the message ignored)";
  }
  return line;
}

std::string spinnerLine(int frame, std::string_view label, Clock::duration waited) {
  std::string shortLabel(label.substr(0, kMaxLabel));
  if (label.size() > kMaxLabel) shortLabel += "...";
  // The cast drops the fraction, so 1.9 s shows as 1 s.
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(waited).count();
  // The remainder keeps the index within the wheel's four characters as the frame counts up; frame
  // must not be negative.
  return std::string("[") + kWheel[frame % 4] + "] " + shortLabel + ": waiting for the station, " +
         std::to_string(seconds) + " s";
}

void Spinner::show(std::string_view label, Clock::duration waited) {
  if (!enabled_) return;
  const std::string line = spinnerLine(frame_++, label, waited);
  // Pads over a longer previous line instead of relying on terminal codes.
  const std::size_t pad = shown_ > line.size() ? shown_ - line.size() : 0;
  std::fprintf(stream_, "\r%s%*s", line.c_str(), static_cast<int>(pad), "");
  std::fflush(stream_);
  shown_ = line.size() + pad;
}

void Spinner::clear() {
  // A width of 0 means that nothing is on the line, so a second clear() writes nothing.
  if (!enabled_ || shown_ == 0) return;
  std::fprintf(stream_, "\r%*s\r", static_cast<int>(shown_), "");
  std::fflush(stream_);
  shown_ = 0;
}

std::optional<LatencySummary> summarizeLatency(std::vector<double> seconds) {
  if (seconds.empty()) return std::nullopt;
  std::sort(seconds.begin(), seconds.end());
  const std::size_t middle = seconds.size() / 2;
  // An even count takes the mean of the two middle values: 1, 2, 4, 9 give 3. The early return for
  // an empty list is what makes the indexing here and front() and back() valid.
  const double median =
      seconds.size() % 2 == 1 ? seconds[middle] : (seconds[middle - 1] + seconds[middle]) / 2;
  return LatencySummary{seconds.front(), median, seconds.back()};
}

std::string formatLoadReport(const std::vector<ClientRecord>& clients, int calls,
                             const std::string& number, Clock::duration elapsed) {
  std::map<std::string, int> byName;
  std::vector<double> latencies;
  int notEchoed = 0;
  for (const ClientRecord& client : clients) {
    for (const CallRecord& call : client.calls) {
      ++byName[call.replyName.empty() ? "(empty)" : escape(call.replyName)];
      latencies.push_back(toSeconds(call.latency));
      if (!call.echoed) ++notEchoed;
    }
  }
  // Widened before multiplying, so the product is not computed in int. With 3 clients of 10 calls
  // and 28 records, 30 were asked and the table gets a "(no reply)" row of 2.
  const long long asked = static_cast<long long>(clients.size()) * calls;
  const long long answered = static_cast<long long>(latencies.size());

  std::string report = counted(static_cast<long long>(clients.size()), "handset") + " x " +
                       counted(calls, "call") + " to " + escape(number) + ": " +
                       std::to_string(answered) + " of " + std::to_string(asked) + " replies in " +
                       fixed(toSeconds(elapsed), 1) + " s\n";
  // Has to line up with tableRow(): 20 columns for the name, a space, then 8 for the count.
  report += "reply                   count\n";
  for (const auto& [name, count] : byName) report += tableRow(name, count);
  if (answered < asked) report += tableRow("(no reply)", asked - answered);
  if (notEchoed > 0) report += tableRow("(not echoing call)", notEchoed);
  if (const std::optional<LatencySummary> latency = summarizeLatency(latencies)) {
    report += "latency (s)   min " + fixed(latency->min, 3) + "   median " +
              fixed(latency->median, 3) + "   max " + fixed(latency->max, 3) + "\n";
  }
  return report;
}

}  // namespace basestation

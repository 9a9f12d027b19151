/*
 * Formats events and messages on the caller's thread and hands the finished lines to two queues,
 * one per stream, whose own threads write them. Once finish() has run, the queues ignore further
 * lines, so it belongs after the last event; the destructor calling it again does nothing more.
 */
#include "tools/handset/relay/live_view.h"

#include <chrono>

#include "protocol/message.h"
#include "tools/handset/output/output.h"
#include "tools/handset/wire/numbers.h"
#include "tools/handset/wire/wire_text.h"

namespace basestation {

LiveView::LiveView(bool json, std::FILE* out, std::FILE* err) : json_(json), out_(out), err_(err) {}

LiveView::~LiveView() {
  finish();
}

void LiveView::finish() {
  out_.finish();
  err_.finish();
}

void LiveView::tell(const std::string& line) {
  err_.write(messagePrefix("relay") + line + "\n");
}

void LiveView::emit(int client, const std::string& event, const std::string& text,
                    const std::function<void(JsonObject&)>& keys) {
  // Taken before queueing, so a slow reader does not shift the times.
  const double t = secondsSince(start_);
  if (json_) {
    JsonObject object;
    object.number("t", t);
    if (client > 0) object.integer("client", client);
    object.text("event", event);
    // Runs before emit returns, so it may capture the caller's locals by reference.
    if (keys) keys(object);
    out_.write(object.str() + "\n");
  } else {
    std::string line = formatFixed(t, 6) + " ";
    if (client > 0) line += "client " + std::to_string(client) + ": ";
    line += event;
    if (!text.empty()) line += " " + text;
    out_.write(line + "\n");
  }
}

double secondsSince(Clock::time_point then) {
  return std::chrono::duration<double>(Clock::now() - then).count();
}

void messageKeys(JsonObject& object, std::string_view bytes) {
  const Message message = decodeMessage(bytes);
  // Only the text is cut: for 1000 bytes received, wire holds the first 200 and bytes says 1000.
  object.text("wire", bytes.substr(0, kShownBytes))
      .integer("bytes", static_cast<long long>(bytes.size()))
      .text("name", fieldText(message.command))
      .text("argument", fieldText(message.argument))
      .integer("param1", message.param1)
      .integer("param2", message.param2);
}

}  // namespace basestation

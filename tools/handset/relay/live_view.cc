#include "tools/handset/relay/live_view.h"

#include <chrono>

#include "protocol/message.h"
#include "tools/handset/output/output.h"
#include "tools/handset/wire/numbers.h"
#include "tools/handset/wire/station_timing.h"
#include "tools/handset/wire/wire_text.h"

namespace basestation {

LiveView::LiveView(bool json, std::FILE* out, std::FILE* err)
    : json_(json),
      out_(fileSink(out),
           [this](std::size_t lines) {
             return line(secondsSince(start_), 0, "dropped",
                         std::to_string(lines) + " lines: the reader was not reading",
                         [&](JsonObject& o) { o.integer("lines", static_cast<long long>(lines)); });
           }),
      err_(fileSink(err), [](std::size_t lines) {
        return messagePrefix("relay") + std::to_string(lines) +
               " messages dropped: the reader was not reading\n";
      }) {}

LiveView::~LiveView() {
  finish();
}

bool LiveView::finish() {
  out_.finish();
  const std::size_t dropped = out_.dropped();
  if (dropped > 0) {
    tell(std::to_string(dropped) + " lines of the live view dropped: the reader was not reading");
  }
  err_.finish();
  return dropped == 0;
}

void LiveView::tell(const std::string& text) {
  err_.write(messagePrefix("relay") + text + "\n");
}

void LiveView::emit(int client, const std::string& event, const std::string& text,
                    const std::function<void(JsonObject&)>& keys) {
  out_.write(line(secondsSince(start_), client, event, text, keys));
}

void LiveView::emitEnd(int client, const std::string& event, const std::string& text,
                       const std::function<void(JsonObject&)>& keys) {
  out_.writeKept(line(secondsSince(start_), client, event, text, keys));
}

std::string LiveView::line(double t, int client, const std::string& event, const std::string& text,
                           const std::function<void(JsonObject&)>& keys) const {
  if (json_) {
    JsonObject object;
    object.number("t", t);
    if (client > 0) object.integer("client", client);
    object.text("event", event);
    if (keys) keys(object);
    return object.str() + "\n";
  }
  std::string shown = formatFixed(t, 6) + " ";
  if (client > 0) shown += "client " + std::to_string(client) + ": ";
  shown += event;
  if (!text.empty()) shown += " " + text;
  return shown + "\n";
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

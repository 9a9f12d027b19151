/*
 * Turns one finished exchange into one output line and checks it against the reply the request
 * expects, if it names one. The verdict goes three ways: into the JSON object, to the error stream
 * as a message, and back to the caller. The line is written and flushed before a mismatch is told.
 */
#include "tools/handset/output/reply_printer.h"

#include "tools/handset/output/json.h"
#include "tools/handset/output/lines.h"
#include "tools/handset/output/output.h"
#include "tools/handset/wire/wire_text.h"

namespace basestation {

bool ReplyPrinter::print(const Request& request, const RequestReply& exchange, int line,
                         const std::string& where, bool reconnected) {
  const Message reply = replyOf(exchange);
  // No expectation counts as a match, so wherever matched is false request.expected holds a value
  // and can be dereferenced.
  const bool matched =
      !request.expected || matchesReply(*request.expected, reply, exchange.received);
  if (options_.json) {
    JsonObject object = replyJson(exchange);
    if (line > 0) object.integer("line", line);
    object.text("request", request.words);
    if (request.expected) {
      object.text("expected", expectedText(*request.expected)).boolean("matched", matched);
    }
    if (reconnected) object.boolean("reconnected", true);
    // Bytes nobody asked for: waiting before the request, or after its reply.
    if (!exchange.unaskedBefore.empty()) object.text("unasked_before", exchange.unaskedBefore);
    if (const std::string_view after = unaskedAfter(exchange); !after.empty()) {
      object.text("unasked_after", after);
    }
    writeOutput(out_, object.str() + "\n");
  } else {
    const std::string text = replyLine(exchange, options_.showWire || request.showWire);
    if (line > 0) {
      writeOutput(
          out_, std::to_string(line) + ": " + escapeControls(request.words) + " => " + text + "\n");
    } else {
      writeOutput(out_, text + "\n");
    }
  }
  flushOutput(out_);  // a reader of a pipe sees each reply as it comes
  if (!matched) {
    printMessage(err_, where + ": expected " + expectedText(*request.expected) + ", got " +
                           receivedText(*request.expected, reply, exchange.received));
  }
  return matched;
}

}  // namespace basestation

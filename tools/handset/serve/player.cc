#include "tools/handset/serve/player.h"

#include "net/socket_errors.h"
#include "protocol/message.h"
#include "station/connection.h"
#include "station/text_buffer.h"
#include "tools/handset/wire/wire_text.h"

namespace basestation {

namespace {

double secondsSince(ServeClock::time_point start) {
  return std::chrono::duration<double>(ServeClock::now() - start).count();
}

std::string secondsText(ServeClock::duration timeout) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", std::chrono::duration<double>(timeout).count());
  return text;
}

// Why no request came.
std::string missing(const Received& got, ServeClock::duration timeout) {
  switch (got.status) {
    case ReceiveStatus::kClosed:
      return "the client closed the connection";
    case ReceiveStatus::kTimedOut:
      return "the client sent nothing within " + secondsText(timeout) + " s";
    case ReceiveStatus::kStopped:
      return "interrupted";
    case ReceiveStatus::kFailed:
    case ReceiveStatus::kBytes:
      break;
  }
  return std::string("the connection failed: ") + socketErrorText(got.socketError);
}

// The request of `step`: receives until the bytes differ from what the line
// expects or are as long, so a request split in transit is read whole. For
// any, one receive is one request, as the station reads it.
Received readRequest(const ServeStep& step, ClientLink& link, ServeClock::time_point deadline) {
  Received got = link.receive(deadline);
  while (got.status == ReceiveStatus::kBytes && !step.anyRequest &&
         got.bytes.size() < step.request.size() &&
         step.request.compare(0, got.bytes.size(), got.bytes) == 0) {
    Received more = link.receive(deadline);
    if (more.status != ReceiveStatus::kBytes) {
      // What came is shown in the failure; why the rest did not, too.
      more.bytes = std::move(got.bytes);
      return more;
    }
    got.bytes += more.bytes;
  }
  return got;
}

}  // namespace

std::vector<std::string_view> splitIntoPieces(std::string_view bytes, int pieces) {
  std::vector<std::string_view> parts;
  const std::size_t count =
      std::min<std::size_t>(static_cast<std::size_t>(std::max(pieces, 1)), bytes.size());
  if (count == 0) return parts;
  const std::size_t base = bytes.size() / count;
  std::size_t extra = bytes.size() % count;
  while (!bytes.empty()) {
    const std::size_t size = base + (extra > 0 ? 1 : 0);
    if (extra > 0) --extra;
    parts.push_back(bytes.substr(0, size));
    bytes.remove_prefix(size);
  }
  return parts;
}

bool playClient(int client, const std::vector<ServeStep>& steps, ClientLink& link,
                ServeEvents& events, ServeClock::duration timeout) {
  events.connected(client);
  TextBuffer lastCalled(kArgumentChars);  // as the station keeps it per client
  bool halfClosed = false;
  int played = 0;
  const auto fail = [&](Turn& turn, std::string why) {
    turn.failure = std::move(why);
    events.turn(turn);
    link.close();
    events.ended(client, false, played);
    return false;
  };

  for (const ServeStep& step : steps) {
    Turn turn;
    turn.client = client;
    turn.step = &step;
    const ServeClock::time_point waitStart = ServeClock::now();
    Received got = readRequest(step, link, waitStart + timeout);
    const ServeClock::time_point start = ServeClock::now();
    turn.received = got.bytes;
    turn.requestCame = !got.bytes.empty();
    if (got.status != ReceiveStatus::kBytes) {
      std::string why = missing(got, timeout);
      if (turn.requestCame) why = "the request came cut short: " + why;
      return fail(turn, why);
    }
    if (!step.anyRequest && got.bytes != step.request) {
      return fail(turn, "the request differs");
    }
    ++played;
    if (halfClosed || step.end == TurnEnd::kSilent) {
      turn.noReply = true;
      turn.seconds = secondsSince(start);
      events.turn(turn);
      continue;
    }
    if (step.delaySeconds > 0 && !link.pause(std::chrono::duration_cast<ServeClock::duration>(
                                     std::chrono::duration<double>(step.delaySeconds)))) {
      return fail(turn, "interrupted");
    }
    if (step.end == TurnEnd::kClose || step.end == TurnEnd::kReset) {
      if (step.end == TurnEnd::kClose) {
        link.close();
      } else {
        link.reset();
      }
      turn.seconds = secondsSince(start);
      events.turn(turn);
      events.ended(client, true, played);
      return true;
    }
    if (step.end == TurnEnd::kHalfClose) {
      link.halfClose();
      halfClosed = true;
      turn.seconds = secondsSince(start);
      events.turn(turn);
      continue;
    }
    turn.sent = step.reply ? *step.reply : wireText(replyTo(decodeMessage(got.bytes), lastCalled));
    bool first = true;
    for (const std::string_view piece : splitIntoPieces(turn.sent, step.pieces)) {
      if (!first && !link.pause(kPiecePause)) return fail(turn, "interrupted");
      first = false;
      int error = 0;
      if (!link.send(piece, error)) {
        return fail(turn, std::string("cannot send the reply: ") + socketErrorText(error));
      }
    }
    turn.seconds = secondsSince(start);
    events.turn(turn);
  }

  // The script has ended: the client's close is all that may come now.
  Turn end;
  end.client = client;
  const Received got = link.receive(ServeClock::now() + timeout);
  if (got.status == ReceiveStatus::kBytes) {
    end.received = got.bytes;
    end.requestCame = true;
    return fail(end, "a request after the script's last line");
  }
  link.close();
  events.ended(client, true, played);
  return true;
}

}  // namespace basestation

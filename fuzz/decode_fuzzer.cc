// libFuzzer target: arbitrary bytes, as one receive delivers them, go through
// the station's request path (decode, reply, encode), and the codec's
// invariants are checked on the way. Any violation traps.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "protocol/message.h"
#include "station/connection.h"
#include "station/text_buffer.h"

namespace basestation {
namespace {

void require(bool holds) {
  if (!holds) __builtin_trap();
}

bool terminatedWithin(const char* text, std::size_t size) {
  return std::memchr(text, '\0', size) != nullptr;
}

bool same(const char* a, const char* b) {
  return std::strcmp(a, b) == 0;
}

// Which fields travel, written out independently of the codec so a change to
// its rule shows up here.
bool withArgument(const char* name) {
  for (const char* n : {"CALL", "ACCEPTED", "BUSY", "UNREACH", "END"}) {
    if (same(name, n)) return true;
  }
  return false;
}
bool withParam2(const char* name) {
  return !same(name, "CNX RQ");
}

void requireTerminated(const Message& m) {
  require(terminatedWithin(m.command, sizeof m.command));
  require(terminatedWithin(m.argument, sizeof m.argument));
}

// Encodes `sent`, decodes the wire text the way a receive would hand it over
// and checks that exactly the fields the name carries survive.
void checkRoundTrip(const Message& sent) {
  char wire[kRequestBufferSize] = {};
  const std::size_t length = encodeMessage(sent, wire);
  require(length == std::strlen(wire) && length + 1 <= kMaxWireSize);
  const Message back = decodeMessage(wire, length);
  requireTerminated(back);
  const Message expected =
      makeMessage(sent.command, withArgument(sent.command) ? sent.argument : "", sent.param1,
                  withParam2(sent.command) ? sent.param2 : 0);
  require(back == expected);
}

// The reply must be one of the station's four forms, chosen by the request.
void checkReply(const Message& request, const Message& reply) {
  requireTerminated(reply);
  if (same(request.command, "CNX RQ")) {
    require(reply == makeMessage("CNX OK", "", 0, 6796));
  } else if (same(request.command, "CALL")) {
    const char* answer = same(request.argument, "5550001") ? "ACCEPTED" : "BUSY";
    require(reply == makeMessage(answer, request.argument, request.param1, request.param2));
  } else {
    require(reply == Message{});
  }
}

}  // namespace
}  // namespace basestation

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace basestation;
  // One receive holds at most the connection's buffer; more would be the next
  // request.
  if (size > static_cast<std::size_t>(kRequestBufferSize)) size = kRequestBufferSize;

  // Lives as long as a connection does: its storage is never released.
  static TextBuffer lastCalled(kArgumentChars);

  // As the station receives: a zeroed 100-byte buffer and the byte count.
  char buffer[kRequestBufferSize] = {};
  std::memcpy(buffer, data, size);
  const Message request = decodeMessage(buffer, size);
  requireTerminated(request);
  // Fields the name does not carry are never read, whatever bytes follow.
  require(withArgument(request.command) || request.argument[0] == '\0');
  require(withParam2(request.command) || request.param2 == 0);

  // Decoding must stay within the bytes received: an exact-size copy (where
  // ASan sees any read past the end) reads the same message.
  const std::vector<char> exact(buffer, buffer + size);
  require(decodeMessage(exact.data(), exact.size()) == request);

  checkRoundTrip(request);
  // The same contents under every protocol name, so each name's field rule
  // meets arbitrary arguments and integers.
  const char* argument = request.argument[0] != '\0' ? request.argument : request.command;
  for (const char* name : kMessageNames) {
    checkRoundTrip(makeMessage(name, argument, request.param1, request.param2));
  }

  const Message reply = replyTo(request, lastCalled);
  checkReply(request, reply);

  // The reply goes out of the same buffer, over the request.
  const std::size_t length = encodeMessage(reply, buffer);
  require(length < sizeof buffer && length == strnlen(buffer, sizeof buffer));
  if (same(reply.command, "")) require(same(buffer, "S0I10I10"));
  if (same(reply.command, "CNX OK")) require(same(buffer, "S6CNX OKI10I46976"));
  require(decodeMessage(buffer, length) == reply);
  return 0;
}

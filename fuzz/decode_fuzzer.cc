// libFuzzer target: arbitrary bytes, as one receive delivers them, go through
// the station's request path (decode, reply, encode), and the codec's
// invariants are checked on the way; the same bytes, as a client puts a reply
// together, go through the library's decode cut at every length. Any
// violation traps.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "basestation/basestation.h"
#include "libbasestation/message_record.h"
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

bool sameRecord(const basestation_message& a, const basestation_message& b) {
  return toRecord(a) == toRecord(b);
}

// A client receiving `bytes` a piece at a time: each cut is a message still
// arriving until the verdict comes, and then the verdict never changes (the
// same status, the same place, the same message), so a reply put together
// over any split of receives reads as it would in one. The verdict comes
// within BASESTATION_WIRE_MAX bytes, and a whole message reads as the
// station reads its bytes.
void checkReassembly(const std::uint8_t* bytes, std::size_t size) {
  int verdict = BASESTATION_NEED_MORE;
  std::size_t verdictAt = 0;
  std::size_t verdictUsed = 0;
  basestation_message whole{};
  for (std::size_t cut = 0; cut <= size; ++cut) {
    // An exact-size copy, so a read past the cut shows under ASan.
    const std::vector<std::uint8_t> piece(bytes, bytes + cut);
    basestation_message m;
    std::memset(&m, 0x5A, sizeof m);
    const basestation_message untouched = m;
    std::size_t used = 0;
    const int status = basestation_decode(piece.data(), piece.size(), &m, &used);
    require(status == BASESTATION_OK || status == BASESTATION_NEED_MORE ||
            basestation_is_malformed(status) == 1);
    if (status != BASESTATION_OK) require(std::memcmp(&m, &untouched, sizeof m) == 0);
    if (verdict != BASESTATION_NEED_MORE) {
      require(status == verdict && used == verdictUsed);
      if (status == BASESTATION_OK) require(sameRecord(m, whole));
      continue;
    }
    if (status == BASESTATION_NEED_MORE) {
      require(used == 0 && cut <= BASESTATION_WIRE_MAX);
      continue;
    }
    verdict = status;
    verdictAt = cut;
    verdictUsed = used;
    require(used <= cut);
    if (status == BASESTATION_OK) {
      // Whole exactly with its last byte, and read as the station reads it.
      require(used == cut);
      whole = m;
      basestation_message lenient;
      require(basestation_read_request(piece.data(), used, &lenient) == BASESTATION_OK);
      require(sameRecord(m, lenient));
      requireTerminated(toRecord(m));
    }
  }
  require(verdictAt <= BASESTATION_WIRE_MAX);
}

// Everything the encoder writes is a well-formed message to the library's
// decode, which reads it back whole.
void checkStrictRoundTrip(const Message& sent) {
  const basestation_message c = cMessage(sent);
  char wire[BASESTATION_WIRE_MAX];
  std::size_t length = 0;
  require(basestation_encode(&c, wire, sizeof wire, &length) == BASESTATION_OK);
  basestation_message back;
  std::size_t used = 0;
  require(basestation_decode(wire, length, &back, &used) == BASESTATION_OK && used == length);
  basestation_message lenient;
  require(basestation_read_request(wire, length, &lenient) == BASESTATION_OK);
  require(sameRecord(back, lenient));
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
    const Message named = makeMessage(name, argument, request.param1, request.param2);
    checkRoundTrip(named);
    checkStrictRoundTrip(named);
  }

  const Message reply = replyTo(request, lastCalled);
  checkReply(request, reply);
  // The library's station rules give the station's reply.
  const basestation_message cRequest = cMessage(request);
  basestation_message cReply;
  require(basestation_station_reply(&cRequest, &cReply) == BASESTATION_OK);
  require(sameRecord(cReply, cMessage(reply)));

  checkReassembly(data, size);
  checkStrictRoundTrip(request);
  checkStrictRoundTrip(reply);

  // The reply goes out of the same buffer, over the request.
  const std::size_t length = encodeMessage(reply, buffer);
  require(length < sizeof buffer && length == strnlen(buffer, sizeof buffer));
  if (same(reply.command, "")) require(same(buffer, "S0I10I10"));
  if (same(reply.command, "CNX OK")) require(same(buffer, "S6CNX OKI10I46976"));
  require(decodeMessage(buffer, length) == reply);
  return 0;
}

/*
 * Turns message records into wire fields and back, in the order name, argument, param1, param2.
 * The encoder, the decoder and the completeness check all ask carriesArgument and carriesParam2
 * which fields follow the name, so a change to either predicate shifts the wire format for all
 * three at once.
 */
#include "protocol/message.h"

#include <cstring>
#include <initializer_list>

#include "protocol/field.h"

namespace basestation {

bool carriesArgument(const char* name) {
  for (const char* withArgument : {kCall, kAccepted, kBusy, kUnreach, kEnd}) {
    if (std::strcmp(name, withArgument) == 0) return true;
  }
  return false;
}

bool isProtocolName(std::string_view name) {
  for (const char* known : kMessageNames) {
    if (name == known) return true;
  }
  return false;
}

bool carriesParam2(const char* name) {
  return std::strcmp(name, kCnxRq) != 0;
}

std::size_t encodeMessage(const Message& message, char* out) {
  beginFields(out);
  char* at = appendString(message.command, out);
  // CALL with argument 12, param1 5 and param2 0 becomes S4CALLS212I15I10, 16 bytes.
  if (carriesArgument(message.command)) at = appendString(message.argument, at);
  at = appendInt(message.param1, at);
  if (carriesParam2(message.command)) at = appendInt(message.param2, at);
  return static_cast<std::size_t>(at - out);
}

std::string wireText(const Message& message) {
  char out[kMaxWireSize];
  return std::string(out, encodeMessage(message, out));
}

Message decodeMessage(const char* in, std::size_t size) {
  // Zeroed first, so a field the name does not carry reads as empty or 0.
  Message message{};
  const char* const end = in + size;
  const char* at = getString(message.command, sizeof message.command, in, end);
  if (carriesArgument(message.command)) {
    at = getString(message.argument, sizeof message.argument, at, end);
  }
  at = getInt(message.param1, at, end);
  if (carriesParam2(message.command)) getInt(message.param2, at, end);
  return message;
}

std::size_t completeMessageSize(const char* in, std::size_t size) {
  if (size < 2) return 0;
  std::size_t at = fieldSize(in);
  if (at > size) return 0;
  // Which fields follow depends on the name alone.
  char command[sizeof Message::command];
  // An overlong name is cut to 29 characters exactly as decodeMessage cuts it, so both expect the
  // same fields.
  getString(command, sizeof command, in, in + at);
  const int following = (carriesArgument(command) ? 1 : 0) + 1 + (carriesParam2(command) ? 1 : 0);
  for (int field = 0; field < following; ++field) {
    // fieldSize reads the length character, so two bytes must be present; at never exceeds size
    // here, so the subtraction cannot wrap.
    if (size - at < 2) return 0;
    at += fieldSize(in + at);
    if (at > size) return 0;
  }
  return at;
}

void copyText(char* dst, std::size_t dstSize, const char* text) {
  // dstSize must be at least 1, or the subtraction wraps.
  const std::size_t length = strnlen(text, dstSize - 1);
  std::memcpy(dst, text, length);
  dst[length] = '\0';
}

Message makeMessage(std::string_view name, std::string_view argument, std::int32_t param1,
                    std::int32_t param2) {
  Message message{};
  // copy writes no NUL; the zeroed record supplies it.
  name.substr(0, kCommandChars).copy(message.command, kCommandChars);
  argument.substr(0, kArgumentChars).copy(message.argument, kArgumentChars);
  message.param1 = param1;
  message.param2 = param2;
  return message;
}

bool operator==(const Message& a, const Message& b) {
  return std::strcmp(a.command, b.command) == 0 && std::strcmp(a.argument, b.argument) == 0 &&
         a.param1 == b.param1 && a.param2 == b.param2;
}

}  // namespace basestation

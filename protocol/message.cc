#include "protocol/message.h"

#include <cstring>
#include <initializer_list>

#include "protocol/field.h"

bool carriesArgument(const char* name) {
  for (const char* withArgument : {kCall, kAccepted, kBusy, kUnreach, kEnd}) {
    if (std::strcmp(name, withArgument) == 0) return true;
  }
  return false;
}

bool carriesParam2(const char* name) {
  return std::strcmp(name, kCnxRq) != 0;
}

void encodeMessage(const Message& message, char* out) {
  beginFields(out);
  char* at = appendString(message.command, out);
  if (carriesArgument(message.command)) at = appendString(message.argument, at);
  at = appendInt(message.param1, at);
  if (carriesParam2(message.command)) appendInt(message.param2, at);
}

Message decodeMessage(const char* in, std::size_t size) {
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
  getString(command, sizeof command, in, in + at);
  const int following = (carriesArgument(command) ? 1 : 0) + 1 + (carriesParam2(command) ? 1 : 0);
  for (int field = 0; field < following; ++field) {
    if (size - at < 2) return 0;
    at += fieldSize(in + at);
    if (at > size) return 0;
  }
  return at;
}

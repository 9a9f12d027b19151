// Inside the library: the C record and the C++ one are the same bytes, so
// the C API hands records to protocol/ by copy, never by reinterpretation.
#pragma once

#include <cstddef>
#include <cstring>

#include "basestation/codec.h"
#include "protocol/message.h"

namespace basestation {

static_assert(sizeof(basestation_message) == sizeof(Message), "one record, two names");
static_assert(offsetof(basestation_message, argument) == offsetof(Message, argument), "");
static_assert(offsetof(basestation_message, param1) == offsetof(Message, param1), "");
static_assert(offsetof(basestation_message, param2) == offsetof(Message, param2), "");
static_assert(BASESTATION_COMMAND_MAX == kCommandChars &&
                  BASESTATION_ARGUMENT_MAX == kArgumentChars,
              "");
static_assert(BASESTATION_WIRE_MAX + 1 == kMaxWireSize, "the longest wire text and its NUL");

inline Message toRecord(const basestation_message& message) {
  Message record;
  std::memcpy(&record, &message, sizeof record);
  return record;
}

inline void fromRecord(const Message& record, basestation_message& message) {
  std::memcpy(&message, &record, sizeof message);
}

inline basestation_message cMessage(const Message& record) {
  basestation_message message;
  fromRecord(record, message);
  return message;
}

// True when both texts of `message` end within their arrays: a caller's
// record is read no further than that.
inline bool terminated(const basestation_message& message) {
  return std::memchr(message.command, '\0', sizeof message.command) != nullptr &&
         std::memchr(message.argument, '\0', sizeof message.argument) != nullptr;
}

}  // namespace basestation

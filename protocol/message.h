// The protocol message record, its names, and the codec that turns a record
// into wire text and back. Which fields travel depends only on the name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace basestation {

struct Message {
  char command[30];   // the message name, at most 29 characters
  char argument[22];  // a telephone number, at most 21 characters; empty when none
  std::int32_t param1;
  std::int32_t param2;  // 0 when the message carries none
};

constexpr std::size_t kCommandChars = sizeof(Message::command) - 1;
constexpr std::size_t kArgumentChars = sizeof(Message::argument) - 1;
// Longest wire text encodeMessage can write, terminator included.
constexpr std::size_t kMaxWireSize = (2 + kCommandChars) + (2 + kArgumentChars) + 2 * (2 + 10) + 1;

constexpr const char kCnxRq[] = "CNX RQ";
constexpr const char kCnxOk[] = "CNX OK";
constexpr const char kNetBusy[] = "NET BUSY";
constexpr const char kDeconnRq[] = "DECONN RQ";
constexpr const char kDeconnOk[] = "DECONN OK";
constexpr const char kCall[] = "CALL";
constexpr const char kAccepted[] = "ACCEPTED";
constexpr const char kBusy[] = "BUSY";
constexpr const char kUnreach[] = "UNREACH";
constexpr const char kEnd[] = "END";
constexpr const char kNyi[] = "NYI";
constexpr const char kShutdown[] = "SHUTDOWN";

// The protocol's names, in table order.
constexpr const char* const kMessageNames[] = {kCnxRq,    kCnxOk, kNetBusy,  kDeconnRq,
                                               kDeconnOk, kCall,  kAccepted, kBusy,
                                               kUnreach,  kEnd,   kNyi,      kShutdown};

// True for the five names whose messages carry an argument field.
bool carriesArgument(const char* name);
// True for the names in kMessageNames.
bool isProtocolName(std::string_view name);
// True for every name but "CNX RQ", whose messages carry no param2 field.
bool carriesParam2(const char* name);

// Writes the wire text of `message` into `out`, NUL-terminated, and returns its
// length (the NUL excluded). `out` must hold kMaxWireSize bytes; `command` and
// `argument` must be NUL-terminated.
std::size_t encodeMessage(const Message& message, char* out);

// The wire text of `message`, as encodeMessage writes it.
std::string wireText(const Message& message);

// Reads one message from the start of the `size` bytes at `in`; bytes after
// its last field are ignored. Never reads outside those bytes and always
// returns NUL-terminated text fields (malformed fields: see getString/getInt).
Message decodeMessage(const char* in, std::size_t size);

inline Message decodeMessage(std::string_view bytes) {
  return decodeMessage(bytes.data(), bytes.size());
}

// Bytes the first message at `in` takes once all its fields lie among the
// `size` bytes given; 0 while a field is still cut short (a reply may arrive
// in pieces).
std::size_t completeMessageSize(const char* in, std::size_t size);
inline std::size_t completeMessageSize(std::string_view bytes) {
  return completeMessageSize(bytes.data(), bytes.size());
}

// Copies at most dstSize - 1 characters of `text` into `dst` and ends it with
// a NUL: a record field never overflows, whatever it is given.
void copyText(char* dst, std::size_t dstSize, const char* text);

// A record with these fields; text beyond a field's capacity is cut off.
Message makeMessage(std::string_view name, std::string_view argument, std::int32_t param1 = 0,
                    std::int32_t param2 = 0);

// Records compare as every later use reads them: text fields as C strings (so
// bytes after an embedded NUL do not count), integers as they are.
bool operator==(const Message& a, const Message& b);
inline bool operator!=(const Message& a, const Message& b) {
  return !(a == b);
}

}  // namespace basestation

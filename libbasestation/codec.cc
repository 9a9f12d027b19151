// The codec's C API over protocol/.
#include "basestation/codec.h"

#include <cstring>

#include "libbasestation/message_record.h"
#include "libbasestation/status_codes.h"
#include "protocol/whole_message.h"

using namespace basestation;

extern "C" {

// The result is a set of bits: "CALL" gives both, while "CNX RQ" gives 0, the same as a null name.
unsigned basestation_fields(const char* name) {
  if (name == nullptr) return 0;
  return (carriesArgument(name) ? BASESTATION_FIELD_ARGUMENT : 0u) |
         (carriesParam2(name) ? BASESTATION_FIELD_PARAM2 : 0u);
}

int basestation_is_protocol_name(const char* name) {
  return name != nullptr && isProtocolName(name) ? 1 : 0;
}

int basestation_message_set(basestation_message* message, const char* command, const char* argument,
                            int32_t param1, int32_t param2) {
  // Replaced before the checks below, since strnlen must not be given a null pointer.
  if (argument == nullptr) argument = "";
  // Each scan stops one character past its limit, so an overlong or unterminated string is refused
  // without reading further, and `message` stays untouched.
  if (message == nullptr || command == nullptr ||
      strnlen(command, kCommandChars + 1) > kCommandChars ||
      strnlen(argument, kArgumentChars + 1) > kArgumentChars) {
    return BASESTATION_E_INVALID;
  }
  fromRecord(makeMessage(command, argument, param1, param2), *message);
  return BASESTATION_OK;
}

int basestation_encode(const basestation_message* message, char* out, size_t size, size_t* length) {
  // A null `out` is accepted only with size 0, which asks for the length alone: `*length` is set
  // and BASESTATION_E_BUFFER returned.
  if (message == nullptr || length == nullptr || (out == nullptr && size != 0) ||
      !terminated(*message)) {
    return BASESTATION_E_INVALID;
  }
  // Encoding goes to a local buffer first, so a short `out` is never partly written.
  char wire[kMaxWireSize];
  const std::size_t written = encodeMessage(toRecord(*message), wire);
  *length = written;
  if (size < written) return BASESTATION_E_BUFFER;
  // No terminating NUL is copied: "S0I10I10" needs and fills exactly 8 bytes.
  std::memcpy(out, wire, written);
  return BASESTATION_OK;
}

int basestation_decode(const void* bytes, size_t size, basestation_message* message, size_t* used) {
  if ((bytes == nullptr && size != 0) || message == nullptr) return BASESTATION_E_INVALID;
  Message record;
  const WholeRead read = readWhole(static_cast<const char*>(bytes), size, record);
  // Set for every verdict, so a caller also learns the place of a malformed byte.
  if (used != nullptr) *used = read.at;
  if (read.result == Wholeness::kWhole) fromRecord(record, *message);
  return statusOf(read.result);
}

int basestation_read_request(const void* bytes, size_t size, basestation_message* message) {
  if ((bytes == nullptr && size != 0) || message == nullptr) return BASESTATION_E_INVALID;
  // Unlike basestation_decode, this gives no verdict on incomplete or malformed bytes; whatever
  // was decoded is returned as BASESTATION_OK.
  fromRecord(decodeMessage(static_cast<const char*>(bytes), size), *message);
  return BASESTATION_OK;
}

}  // extern "C"

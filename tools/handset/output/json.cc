/*
 * Builds JSON text by appending: each typed adder turns its value into JSON and passes it to
 * member, which puts in the comma and the key. Adders return the object so that calls can be
 * chained, and str may be called at any point.
 */
#include "tools/handset/output/json.h"

#include <cstdio>

#include "tools/handset/wire/numbers.h"

namespace basestation {

std::string jsonString(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\t':
        out += "\\t";
        continue;
      default:
        break;
    }
    if (byte >= 0x20 && byte < 0x7F) {
      out += c;
    } else {
      out += "\\u00";
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    }
  }
  return out + "\"";
}

std::string jsonNumber(double value) {
  return formatFixed(value, 6);
}

// The key is escaped here but `json` goes in as it is, so callers pass finished JSON. Repeated
// keys are not merged.
JsonObject& JsonObject::member(std::string_view key, std::string_view json) {
  if (!members_.empty()) members_ += ',';
  members_ += jsonString(key);
  members_ += ':';
  members_ += json;
  return *this;
}

JsonObject& JsonObject::text(std::string_view key, std::string_view bytes) {
  return member(key, jsonString(bytes));
}

JsonObject& JsonObject::integer(std::string_view key, long long value) {
  return member(key, std::to_string(value));
}

JsonObject& JsonObject::number(std::string_view key, double value) {
  return member(key, jsonNumber(value));
}

JsonObject& JsonObject::boolean(std::string_view key, bool value) {
  return member(key, value ? "true" : "false");
}

JsonObject& JsonObject::null(std::string_view key) {
  return member(key, "null");
}

JsonObject& JsonObject::raw(std::string_view key, std::string_view json) {
  return member(key, json);
}

}  // namespace basestation

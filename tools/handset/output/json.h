// JSON text for --json output, one object a line. Protocol text may hold any
// byte, so strings carry bytes, not UTF-8: every byte is written as the code
// point of the same number (U+0000 to U+00FF), bytes from 0x7F up and control
// bytes as \u00XX. The output stays plain ASCII and valid JSON, and a reader
// gets the bytes back by encoding each string as Latin-1.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace basestation {

// `bytes` as a quoted JSON string, by the rule above.
std::string jsonString(std::string_view bytes);

// Builds one JSON object, members in the order added.
class JsonObject {
 public:
  JsonObject& text(std::string_view key, std::string_view bytes);
  JsonObject& integer(std::string_view key, long long value);
  // Seconds and other measures: six decimals.
  JsonObject& number(std::string_view key, double value);
  JsonObject& boolean(std::string_view key, bool value);
  JsonObject& null(std::string_view key);
  // `json` must already be JSON text (a nested object or array).
  JsonObject& raw(std::string_view key, std::string_view json);

  // The object's text, braces included.
  std::string str() const { return "{" + members_ + "}"; }

 private:
  JsonObject& member(std::string_view key, std::string_view json);
  std::string members_;
};

// A number with six decimals, as JsonObject::number writes it.
std::string jsonNumber(double value);

}  // namespace basestation

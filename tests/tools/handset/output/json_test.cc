// JSON output: strings carry any byte and stay valid JSON, objects keep their
// members in order, and a reply becomes the object --json prints.
#include "tools/handset/output/json.h"

#include <gtest/gtest.h>

#include <string>

#include "protocol/message.h"
#include "tools/handset/output/lines.h"

namespace basestation {
namespace {

using namespace std::string_literals;

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A strict reader of one JSON string literal, as RFC 8259 defines it, that
// gives back the bytes (code points above U+00FF are refused: the writer
// never makes them). nullopt for anything a JSON parser would reject.
std::optional<std::string> readJsonString(const std::string& json) {
  if (json.size() < 2 || json.front() != '"' || json.back() != '"') return std::nullopt;
  const std::string body = json.substr(1, json.size() - 2);
  const std::string simple = "\"\\/bfnrt";
  const std::string meaning = "\"\\/\b\f\n\r\t";
  std::string bytes;
  for (std::size_t i = 0; i < body.size(); ++i) {
    const auto c = static_cast<unsigned char>(body[i]);
    if (c < 0x20 || c >= 0x80 || c == '"') return std::nullopt;  // raw control, non-ASCII, quote
    if (c != '\\') {
      bytes += static_cast<char>(c);
      continue;
    }
    if (++i == body.size()) return std::nullopt;
    if (const std::size_t at = simple.find(body[i]); at != std::string::npos) {
      bytes += meaning[at];
    } else if (body[i] == 'u' && i + 4 < body.size()) {
      int value = 0;
      for (std::size_t k = 1; k <= 4; ++k) {
        const int digit = hexDigit(body[i + k]);
        if (digit < 0) return std::nullopt;
        value = value * 16 + digit;
      }
      if (value > 0xFF) return std::nullopt;
      bytes += static_cast<char>(value);
      i += 4;
    } else {
      return std::nullopt;
    }
  }
  return bytes;
}

TEST(JsonString, EscapesWhatJsonRequiresAndEveryByteOutsideAscii) {
  const std::pair<std::string, std::string> cases[] = {
      {"", R"("")"},
      {"CNX OK", R"("CNX OK")"},
      {R"(say "hi")", R"("say \"hi\"")"},
      {R"(a\b)", R"("a\\b")"},
      {"\n\r\t", R"("\n\r\t")"},
      {"S0\0I1"s, R"("S0\u0000I1")"},
      {"\x01\x1f\x7f", R"("\u0001\u001f\u007f")"},
      {"caf\xc3\xa9", R"("caf\u00c3\u00a9")"},  // UTF-8 stays its bytes
      {"\xff\x80", R"("\u00ff\u0080")"},        // not UTF-8 at all
      {"</script>", R"("</script>")"},
  };
  for (const auto& [bytes, json] : cases) EXPECT_EQ(jsonString(bytes), json);
}

TEST(JsonString, EveryByteReadsBackFromValidJson) {
  std::string every;
  for (int byte = 0; byte < 256; ++byte) every += static_cast<char>(byte);
  const std::string json = jsonString(every);
  const std::optional<std::string> back = readJsonString(json);
  ASSERT_TRUE(back) << json;
  EXPECT_EQ(*back, every);
}

TEST(JsonString, CheckerRefusesWhatJsonForbids) {
  // The checker above must catch the faults the writer could make.
  for (const std::string bad :
       {"\"a\nb\"", "\"\\x41\"", "\"caf\xc3\xa9\"", "\"\\u00G1\"", "\"a\"b\"", "\"\\\"", "abc"}) {
    EXPECT_FALSE(readJsonString(bad)) << bad;
  }
}

TEST(JsonObject, KeepsMembersInOrderWithTheirTypes) {
  JsonObject inner;
  inner.number("min", 0.25);
  JsonObject object;
  object.text("name", "CNX OK")
      .integer("param1", -2147483648LL)
      .number("seconds", 4.0000004)
      .boolean("matched", false)
      .null("failure")
      .raw("latency", inner.str());
  EXPECT_EQ(object.str(),
            R"({"name":"CNX OK","param1":-2147483648,"seconds":4.000000,"matched":false,)"
            R"("failure":null,"latency":{"min":0.250000}})");
  EXPECT_EQ(JsonObject().str(), "{}");
}

TEST(ReplyJson, ShowsTheFieldsAndEveryReceivedByte) {
  RequestReply exchange;
  exchange.status = RequestReplyStatus::kReply;
  exchange.received =
      "S4BUSYS7\"5\x01\xe9"
      "001I13I221"
      "S\xff";
  exchange.replySize = completeMessageSize(exchange.received);
  exchange.waited = std::chrono::milliseconds(1500);
  EXPECT_EQ(replyJson(exchange).str(),
            R"({"name":"BUSY","argument":"\"5\u0001\u00e9001","param1":3,"param2":12,)"
            R"("wire":"S4BUSYS7\"5\u0001\u00e9001I13I221S\u00ff","seconds":1.500000})");
}

}  // namespace
}  // namespace basestation

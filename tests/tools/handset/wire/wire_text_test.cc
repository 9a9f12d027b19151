// Escapes, the readable form against the worked examples, and finding the end
// of the first message in bytes that may be cut short.
#include "tools/handset/wire/wire_text.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "testdata/worked_examples.h"

namespace basestation {
namespace {

using namespace std::string_literals;

class WorkedExampleTest : public ::testing::TestWithParam<WireExample> {};

// The encoding is compared byte for byte, but the decoded message only through its readable form.
// A field that form leaves out, such as param2 of CNX RQ, is not checked here.
TEST_P(WorkedExampleTest, EncodesAndDecodesAsText) {
  const WireExample& example = GetParam();
  EXPECT_EQ(wireText(example.message), example.wire);
  EXPECT_EQ(readableMessage(decodeMessage(example.wire)), readableMessage(example.message));
}

INSTANTIATE_TEST_SUITE_P(Examples, WorkedExampleTest, ::testing::ValuesIn(kWireExamples),
                         ExampleLabel());
// Each digit carries the sign, the lowest first: -12 is the count 2, then '0' - 2 = '.' and '0' -
// 1 = '/', giving "I2./". In the same way -10 gives "I20/".
INSTANTIATE_TEST_SUITE_P(NegativeIntegers, WorkedExampleTest,
                         ::testing::Values(WireExample{"busy",
                                                       makeMessage("BUSY", "5550002", -12, -10),
                                                       "S4BUSYS75550002I2./I20/"}),
                         ExampleLabel());

// An empty argument still keeps its place, hence the two spaces before param1. A param2 of 0 is
// shown, except for CNX RQ, which has no param2 in its line.
TEST(ReadableMessage, ShowsEveryFieldAndNamesTheEmptyName) {
  const std::pair<Message, std::string> cases[] = {
      {makeMessage("CNX RQ", "", 7), "CNX RQ  param1=7"},
      {makeMessage("CNX OK", "", 0, 6796), "CNX OK  param1=0 param2=6796"},
      {makeMessage("CALL", "5550001", 3, 12), "CALL 5550001 param1=3 param2=12"},
      {makeMessage("", "", 0, 0), "(empty)  param1=0 param2=0"},
      {makeMessage("BUSY", "5550002", -12, -10), "BUSY 5550002 param1=-12 param2=-10"},
  };
  for (const auto& [message, readable] : cases) EXPECT_EQ(readableMessage(message), readable);
}

// A backslash is doubled so that one in the text cannot be taken for the start of an escape. DEL
// and bytes above ASCII are escaped like control bytes.
TEST(ReadableMessage, EscapesBytesThatAreNotPrintable) {
  const Message message = makeMessage("A\x01\\", "55\x7F\xE9", 1, 2);
  EXPECT_EQ(readableMessage(message), "A\\x01\\\\ 55\\x7F\\xE9 param1=1 param2=2");
}

// Both texts are longer than their fields. Reading the fields back as C strings also shows that
// the terminator is still there after the cut.
TEST(MakeMessage, CutsTextToTheRecordsCapacity) {
  const Message message = makeMessage(std::string(40, 'N'), std::string(30, '9'));
  EXPECT_EQ(std::string(message.command), std::string(kCommandChars, 'N'));
  EXPECT_EQ(std::string(message.argument), std::string(kArgumentChars, '9'));
}

struct EscapePair {
  std::string text;
  std::string bytes;
};

class EscapeTest : public ::testing::TestWithParam<EscapePair> {};

// Works only for texts in the exact form escape() writes: \0 for NUL and upper-case hex for other
// bytes. Other spellings that unescape() takes need a test of their own.
TEST_P(EscapeTest, RoundTrips) {
  const EscapePair& pair = GetParam();
  std::string error;
  // An optional without a value equals no string, so a refused text fails here even when the
  // expected bytes are empty.
  EXPECT_EQ(unescape(pair.text, error), pair.bytes) << error;
  EXPECT_EQ(escape(pair.bytes), pair.text);
}

// "\\01" shows that \0 takes no further digits: it is a NUL and then the character 1. The bytes
// are written as two literals because C++ would read "\01" as one octal escape. The s suffix keeps
// bytes after a NUL, where a plain literal would end.
INSTANTIATE_TEST_SUITE_P(
    Pairs, EscapeTest,
    ::testing::Values(EscapePair{"S6CNX RQI17", "S6CNX RQI17"}, EscapePair{"", ""},
                      EscapePair{"a\\0b", "a\0b"s},
                      EscapePair{"\\01",
                                 "\0"s
                                 "1"},
                      EscapePair{"\\\\", "\\"}, EscapePair{"\\\\0", "\\0"},
                      EscapePair{"\\x01\\x1F\\x7F\\x80\\xFF", "\x01\x1F\x7F\x80\xFF"},
                      EscapePair{"S4CALLS85550001\\0I13I221", "S4CALLS85550001\0I13I221"s}));

TEST(Unescape, AcceptsLowerCaseHex) {
  std::string error;
  EXPECT_EQ(unescape("\\xff\\xAb", error), "\xFF\xAB");
}

// Covers a lone backslash at the end, letters that name no escape (\n among them), and \x with
// fewer than two hex digits or a wrong one in either place. Each refusal must also fill in the
// error.
TEST(Unescape, RefusesUnknownAndCutEscapes) {
  for (const char* text : {"\\", "abc\\", "\\q", "\\n", "\\x", "\\x4", "\\xG0", "\\x4G"}) {
    SCOPED_TRACE(text);
    std::string error;
    EXPECT_FALSE(unescape(text, error).has_value());
    EXPECT_FALSE(error.empty());
  }
}

// A line end closes a line and does not open another: "a\n" is one line and "" is none, while
// empty lines before the end are kept.
TEST(SplitLines, DropsLineEndsAndKeepsALastLineWithoutOne) {
  using Lines = std::vector<std::string_view>;
  const std::pair<std::string_view, Lines> cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\n", {"a"}},
      {"a\r\nb", {"a", "b"}},
      {"\n\nc\n", {"", "", "c"}},
      {"x\ry\n", {"x\ry"}},  // a CR inside a line stays
  };
  for (const auto& [text, lines] : cases) {
    EXPECT_EQ(splitLines(text), lines) << escape(text);
  }
}

// The form is applied after the cut, so an escape is never split: with a limit of 2, the bytes a,
// NUL, b, c show as "a\0", three characters, and the size given is still the full 4. Text exactly
// at the limit is not cut, and the dots stand outside the quotes.
TEST(CutBytes, CutsRawBytesAtTheLimitAndCountsTheWhole) {
  struct Case {
    std::string bytes;
    std::size_t limit;
    BytesForm form;
    std::string aside;
    std::string shown;
  };
  const Case cases[] = {
      {"abc", 3, quoted, "", "'abc'"},
      {"abcd", 3, quoted, "", "'abc'... (4 bytes)"},
      {"", 0, quoted, "", "''"},
      {"a\0bc"s, 2, escape, "", "a\\0... (4 bytes)"},  // the limit counts bytes, not their escapes
      {"abc", 3, escape, ", the cap", "abc"},          // the aside only with a cut
      {"abcd", 3, escape, ", the cap", "abc... (4 bytes, the cap)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cutBytes(c.bytes, c.limit, c.form, c.aside), c.shown) << escape(c.bytes);
  }
}

}  // namespace
}  // namespace basestation

// Field writers and readers: exact wire bytes, round trips, and the bounded
// reading of malformed fields.
#include "protocol/field.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

namespace basestation {
namespace {

// Checks the field codec in both directions against fixed wire texts. A field is a type letter, a
// count character ('0' plus the count) and that many characters. Writers append to a text that
// beginFields must have started; readers take a begin and end pointer and return where they
// stopped, which the tests turn into a count of consumed bytes. The tables feed well-formed and
// malformed fields through the two small integer helpers or straight into getString, so a reader
// must get both the value and the stopping place right.
std::string intField(std::int32_t value) {
  char out[16];
  beginFields(out);
  putInt(value, out);
  return out;
}

std::int32_t readInt(const std::string& text, std::size_t* consumed = nullptr) {
  // Starts at a number that no case expects, so a getInt that left the value untouched would fail
  // even where 0 is the right answer.
  std::int32_t value = 12345;
  const char* end = getInt(value, text.data(), text.data() + text.size());
  if (consumed != nullptr) *consumed = static_cast<std::size_t>(end - text.data());
  return value;
}

struct IntCase {
  std::int32_t value;
  const char* wire;
};

void PrintTo(const IntCase& c, std::ostream* os) {
  *os << c.wire;
}

class IntFieldTest : public ::testing::TestWithParam<IntCase> {};

TEST_P(IntFieldTest, WritesLeastSignificantDigitFirstAndReadsBack) {
  const IntCase& c = GetParam();
  EXPECT_EQ(intField(c.value), c.wire);
  std::size_t consumed = 0;
  EXPECT_EQ(readInt(c.wire, &consumed), c.value);
  EXPECT_EQ(consumed, std::strlen(c.wire));
}

// For 12 the count is '2' and the digits run backwards, "21". Ten digits give the count ':', which
// is '0' + 10. A negative number has no sign character: its digits are subtracted from '0', so -12
// becomes '0' - 2 = '.' and '0' - 1 = '/'.
INSTANTIATE_TEST_SUITE_P(Values, IntFieldTest,
                         ::testing::Values(IntCase{0, "I10"}, IntCase{7, "I17"},
                                           IntCase{12, "I221"}, IntCase{6796, "I46976"},
                                           IntCase{1234567890, "I:0987654321"}, IntCase{-5, "I1+"},
                                           IntCase{-10, "I20/"}, IntCase{-12, "I2./"},
                                           IntCase{-9, "I1'"}, IntCase{INT_MAX, "I:7463847412"},
                                           IntCase{INT_MIN, "I:(,*-(,),/."}));

TEST(IntField, RoundTripsASpreadOfValues) {
  // The counter is 64 bits wide because the last step multiplies 1000000000 by 10, which does not
  // fit in 32 bits.
  for (std::int64_t power = 1; power <= 1000000000; power *= 10) {
    const auto value = static_cast<std::int32_t>(power);
    // The neighbours cross a change in digit count, such as 999, 1000 and 1001, on both sides of
    // zero.
    for (std::int32_t v :
         {value - 1, value, value + 1, -value + 1, -value, -value - 1, value + value / 2}) {
      EXPECT_EQ(readInt(intField(v)), v) << v;
    }
  }
  for (std::int32_t v : {INT_MAX, INT_MIN, INT_MAX - 1, INT_MIN + 1}) {
    EXPECT_EQ(readInt(intField(v)), v) << v;
  }
}

struct ReadCase {
  const char* name;
  std::string wire;
  std::int32_t value;
  std::size_t consumed;
};

void PrintTo(const ReadCase& c, std::ostream* os) {
  *os << c.name;
}

class IntReadTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(IntReadTest, ReadsWithinTheGivenBytes) {
  const ReadCase& c = GetParam();
  std::size_t consumed = 0;
  EXPECT_EQ(readInt(c.wire, &consumed), c.value);
  EXPECT_EQ(consumed, c.consumed);
}

// 'A' - '0' is 17, so "I1A" reads as 17. '/' lies one below '0' and counts as -1: the value is 0
// and just the two header bytes are consumed. "I512" promises five digits but has two, so it gives
// 0 and uses up what is there. The literal with \x80 is split because a hex escape would otherwise
// swallow the 9 after it.
INSTANTIATE_TEST_SUITE_P(
    Cases, IntReadTest,
    ::testing::Values(ReadCase{"DigitsAreNotValidated", "I1A", 17, 3},
                      ReadCase{"ZeroCountReadsTheLengthCharacter", "I0", 0, 2},
                      ReadCase{"TypeLetterIsNotExamined", "X17", 7, 3},
                      ReadCase{"WrapsModulo2To32", "I:0000000005", 705032704, 12},  // 5e9 mod 2^32
                      ReadCase{"ElevenDigitsWrap", "I;00000000001", 1410065408, 13},
                      ReadCase{"NegativeCountBelowZeroChar", std::string("I/9"), 0, 2},
                      ReadCase{"NegativeCountHighByte",
                               std::string("I\x80"
                                           "9",
                                           3),
                               0, 2},
                      ReadCase{"CountRunsPastTheBytes", "I512", 0, 4},
                      ReadCase{"OnlyTheTypeLetter", "I", 0, 1}, ReadCase{"NothingAtAll", "", 0, 0},
                      ReadCase{"TrailingBytesIgnored", "I17I221", 7, 3}),
    [](const auto& info) { return info.param.name; });

struct StringCase {
  const char* name;
  std::string wire;
  std::size_t dstSize;
  std::string value;
  std::size_t consumed;
};

void PrintTo(const StringCase& c, std::ostream* os) {
  *os << c.name;
}

class StringReadTest : public ::testing::TestWithParam<StringCase> {};

TEST_P(StringReadTest, CopiesOnlyBytesThatExistAndFit) {
  const StringCase& c = GetParam();
  char dst[64];
  // The fill shows which bytes were left alone. It holds no NUL, so the comparison below depends
  // on getString ending its text.
  std::memset(dst, '#', sizeof dst);
  const char* end = getString(dst, c.dstSize, c.wire.data(), c.wire.data() + c.wire.size());
  EXPECT_EQ(std::string(dst), c.value);
  EXPECT_EQ(static_cast<std::size_t>(end - c.wire.data()), c.consumed);
  // Nothing is written past the destination's capacity.
  for (std::size_t i = c.dstSize; i < sizeof dst; ++i) ASSERT_EQ(dst[i], '#') << i;
}

// A value cut to fit still consumes its whole field: "S:0123456789" into 5 bytes keeps "0123" and
// a NUL, yet reports 12 bytes, so the next field is read from the right place. A NUL inside the
// counted bytes works alike: "S3A\0B" yields "A" but consumes 5.
INSTANTIATE_TEST_SUITE_P(
    Cases, StringReadTest,
    ::testing::Values(StringCase{"WellFormed", "S4CALLI17", 30, "CALL", 6},
                      StringCase{"Empty", "S0I10", 30, "", 2},
                      StringCase{"CountBelowZeroChar", "S/ABC", 30, "", 2},
                      StringCase{"CountHighByte",
                                 std::string("S\xff"
                                             "ABC"),
                                 30, "", 2},
                      StringCase{"NulBytes", std::string(10, '\0'), 30, "", 2},
                      StringCase{"EmbeddedNulEndsTheValue", std::string("S3A\0B", 5), 30, "A", 5},
                      StringCase{"TruncatedToDestination", "S:0123456789", 5, "0123", 12},
                      StringCase{"CountRunsPastTheBytes", "S9ABC", 30, "ABC", 5},
                      StringCase{"OnlyTheTypeLetter", "S", 30, "", 1},
                      StringCase{"NothingAtAll", "", 30, "", 0}),
    [](const auto& info) { return info.param.name; });

TEST(StringField, WritesAtTheFirstNulWhateverLiesBeyond) {
  char out[32];
  // With no NUL left in the buffer, the writers can find their place only by the one beginFields
  // puts at the front and the one left after each field.
  std::memset(out, 'x', sizeof out);
  beginFields(out);
  putString("", out);
  EXPECT_STREQ(out, "S0");
  putString("CALL", out);
  putInt(7, out);
  EXPECT_STREQ(out, "S0S4CALLI17");
}

TEST(StringField, ReadsEveryCountTheWriterProduces) {
  // 29 characters and the NUL just fill the 30-byte destination; the count for 29 is '0' + 29 =
  // 'M'.
  for (int length = 0; length <= 29; ++length) {
    const std::string value(static_cast<std::size_t>(length), 'a' + length % 26);
    char wire[64];
    beginFields(wire);
    putString(value.c_str(), wire);
    char dst[30];
    const char* end = getString(dst, sizeof dst, wire, wire + std::strlen(wire));
    EXPECT_EQ(dst, value);
    EXPECT_EQ(end, wire + 2 + length);
  }
}

}  // namespace
}  // namespace basestation

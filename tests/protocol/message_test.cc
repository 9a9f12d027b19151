// Message codec: worked examples both ways, the field rule for every name,
// and decoding of malformed requests within the received bytes.
#include "protocol/message.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#include "testdata/worked_examples.h"

namespace basestation {
namespace {

// Pins the message codec to literal wire texts and to the rule that the name decides which fields
// follow it. The helpers encode into a buffer of the maximum wire size, decode from a pointer and
// a length, and compare the four members of a message. Worked examples run both ways, hand-built
// texts check the rule name by name, and a table of malformed texts fixes what decoding yields for
// each. The last test covers the function that tells how many bytes the first message in a buffer
// takes.
std::string encode(const Message& m) {
  char out[kMaxWireSize];
  const std::size_t length = encodeMessage(m, out);
  EXPECT_EQ(length, std::strlen(out));  // the length it reports is the text's
  return out;
}

// The size goes along with the pointer, so NUL bytes inside the wire text reach the decoder
// instead of ending it.
Message decode(const std::string& wire) {
  return decodeMessage(wire.data(), wire.size());
}

void expectMessage(const Message& m, const char* command, const char* argument, std::int32_t p1,
                   std::int32_t p2) {
  EXPECT_STREQ(m.command, command);
  EXPECT_STREQ(m.argument, argument);
  EXPECT_EQ(m.param1, p1);
  EXPECT_EQ(m.param2, p2);
}

class WorkedExampleTest : public ::testing::TestWithParam<WireExample> {};

// Decoding starts from the example's own text, not from the encoder's output, so matching mistakes
// in the two directions cannot cancel out.
TEST_P(WorkedExampleTest, EncodesAndDecodesExactly) {
  const WireExample& e = GetParam();
  EXPECT_EQ(encode(e.message), e.wire);
  const Message back = decode(e.wire);
  expectMessage(back, e.message.command, e.message.argument, e.message.param1, e.message.param2);
}

INSTANTIATE_TEST_SUITE_P(Examples, WorkedExampleTest, ::testing::ValuesIn(kWireExamples),
                         ExampleLabel());
// A one-letter name, and integers whose digits lie below "0".
INSTANTIATE_TEST_SUITE_P(Extremes, WorkedExampleTest,
                         ::testing::Values(WireExample{"name_s_int_min",
                                                       makeMessage("S", "", -12, INT_MIN),
                                                       "S1SI2./I:(,*-(,),/."}),
                         ExampleLabel());

TEST(FieldRule, EveryNameCarriesItsFieldsAndOnlyThose) {
  const std::string withArgument[] = {"CALL", "ACCEPTED", "BUSY", "UNREACH", "END"};
  for (const char* name : kMessageNames) {
    SCOPED_TRACE(name);
    // The list holds std::string, so the search compares characters and not the addresses of the
    // names.
    const bool hasArgument =
        std::find(std::begin(withArgument), std::end(withArgument), name) != std::end(withArgument);
    const bool hasParam2 = std::strcmp(name, "CNX RQ") != 0;
    // Each message is filled in completely, even with fields its name does not carry, so the
    // encoder has something to leave out.
    const Message sent = makeMessage(name, "5550123", -7, 42);
    const std::string wire = encode(sent);

    // The length is written as one character: "CNX RQ" has 6 characters and begins "S6".
    std::string expected = "S" + std::string(1, static_cast<char>('0' + std::strlen(name))) + name;
    if (hasArgument) expected += "S75550123";
    expected += "I1)";  // -7: its one digit lies below "0"
    if (hasParam2) expected += "I224";
    EXPECT_EQ(wire, expected);

    // A field that was not carried comes back as "" or 0, not as the value that was sent.
    expectMessage(decode(wire), name, hasArgument ? "5550123" : "", -7, hasParam2 ? 42 : 0);
  }
}

// A near miss counts as an unknown name: no argument, but both integers. "call" with "999", 1 and
// 2 goes out without the "999" and comes back with an empty argument.
TEST(FieldRule, NamesCompareExactlyAndCaseSensitively) {
  for (const char* name : {"call", "CALL ", "CAL", "CNX RQ ", "cnx rq", "", "FOO"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(carriesArgument(name));
    EXPECT_TRUE(carriesParam2(name));
    expectMessage(decode(encode(makeMessage(name, "999", 1, 2))), name, "", 1, 2);
  }
}

TEST(Decode, CnxRqIgnoresWhateverFollowsParam1) {
  expectMessage(decode("S6CNX RQI17I299S4CALL"), "CNX RQ", "", 7, 0);
}

// A NUL as count character is 0 - 48, a negative count, so each field is empty or 0 and takes two
// bytes.
TEST(Decode, AllNulBytesGiveAnEmptyMessage) {
  expectMessage(decode(std::string(100, '\0')), "", "", 0, 0);
}

struct Malformed {
  const char* name;
  std::string wire;
  const char* command;
  const char* argument;
  std::int32_t param1;
  std::int32_t param2;
};

void PrintTo(const Malformed& c, std::ostream* os) {
  *os << c.name;
}

class MalformedTest : public ::testing::TestWithParam<Malformed> {};

TEST_P(MalformedTest, DecodesByTheBoundedRule) {
  const Malformed& c = GetParam();
  // Exactly the received bytes are handed in, so a sanitizer catches any read
  // past them.
  std::string copy = c.wire;
  expectMessage(decodeMessage(copy.data(), copy.size()), c.command, c.argument, c.param1, c.param2);
}

// In "SX" the count is 'X' - '0' = 40. The name is cut to what the record holds, but all 40 bytes
// are skipped, so I17 and I18 still give 7 and 8. An integer whose digits run out uses up the
// remaining bytes: after "I9123" the second parameter finds nothing and is 0. A negative count
// skips only its two header bytes, so in "I/I17" the next field still reads as 7.
INSTANTIATE_TEST_SUITE_P(
    Table, MalformedTest,
    ::testing::Values(Malformed{"Empty", "", "", "", 0, 0},
                      Malformed{"NameLengthBelowZeroChar", "S*I17I18", "", "", 7, 8},
                      Malformed{"NameLengthHighByte", "S\x90I17I18", "", "", 7, 8},
                      Malformed{"NameLongerThanRecord", "SX" + std::string(40, 'N') + "I17I18",
                                "NNNNNNNNNNNNNNNNNNNNNNNNNNNNN", "", 7, 8},
                      Malformed{"NameCountPastReceived", "S9ABC", "ABC", "", 0, 0},
                      // 48 + 98 is a byte above 0x7F: a negative count, so an empty name.
                      Malformed{"NameCount98",
                                "S\x92"
                                "ABC",
                                "", "", 0, 0},
                      Malformed{
                          "ArgumentLongerThanRecord",
                          "S4CALLS" + std::string(1, '0' + 60) + std::string(60, '7') + "I13I221",
                          "CALL", "777777777777777777777", 3, 12},
                      Malformed{"IntCountPastReceived", "S4CALLS15I9123", "CALL", "5", 0, 0},
                      Malformed{"NegativeIntCount", "S4CALLS15I/I17", "CALL", "5", 0, 7},
                      Malformed{"Param2Missing", "S6CNX OKI13", "CNX OK", "", 3, 0},
                      Malformed{"ArgumentWithNul", std::string("S4CALLS85550001\0I13I221", 23),
                                "CALL", "5550001", 3, 12}),
    [](const auto& info) { return info.param.name; });

// The result is the size of the first message, or 0 while any of its fields is still incomplete.
// "S6CNX RQI17" is 2 + 6 bytes of name and 3 of integer, 11 in total; "CNX OK" needs a second
// integer before it is complete.
TEST(CompleteMessageSize, CountsTheFieldsTheNameCarriesAndWaitsForCutOnes) {
  const struct {
    std::string wire;
    std::size_t size;
  } cases[] = {
      {"S6CNX RQI17", 11},
      {"S6CNX OKI10I46976", 17},
      {"S4CALLS75550001I13I221", 22},
      {"S0I10I10", 8},
      {"S6CNX RQI17I299", 11},    // trailing bytes are not part of it
      {"S/I17I18", 8},            // a negative count takes two bytes
      {std::string(6, '\0'), 6},  // so do NUL length characters
      {"S\x80I10I10", 8},
      {"S0I0I0", 6},
      {"S0I/I10", 7},
      {"S6CNX OKI10I46976S0", 17},
      // The name ends at its NUL, so this is a CALL and carries an argument.
      {std::string("S8CALL\0xyzS75550001I10I10", 25), 25},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.wire);
    EXPECT_EQ(completeMessageSize(c.wire.data(), c.wire.size()), c.size);
    // Tries each shorter prefix, the empty one included, since a stream may break off at any byte.
    for (std::size_t cut = 0; cut < c.size; ++cut) {
      std::string piece = c.wire.substr(0, cut);  // exact size, so ASan sees overreads
      EXPECT_EQ(completeMessageSize(piece.data(), piece.size()), 0u) << "cut at " << cut;
    }
  }
}

}  // namespace
}  // namespace basestation

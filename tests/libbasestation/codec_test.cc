// The library's codec and station rules through its C API: the worked
// examples both ways, a reply put together byte by byte, the malformed
// starts told at once with where they lie, and the caller's buffers never
// overrun.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <iterator>
#include <set>
#include <string>

#include "basestation/basestation.h"
#include "libbasestation/message_record.h"
#include "testdata/worked_examples.h"

namespace {

using basestation::ExampleLabel;
using basestation::WireExample;

// Texts are compared up to their terminators, so bytes the two records hold behind a NUL do not
// count as a difference.
void expectSame(const basestation_message& a, const basestation_message& b) {
  EXPECT_STREQ(a.command, b.command);
  EXPECT_STREQ(a.argument, b.argument);
  EXPECT_EQ(a.param1, b.param1);
  EXPECT_EQ(a.param2, b.param2);
}

class LibraryExampleTest : public ::testing::TestWithParam<WireExample> {};

TEST_P(LibraryExampleTest, EncodesExactlyAndDecodesWholeOnlyWithItsLastByte) {
  const WireExample& e = GetParam();
  const basestation_message m = basestation::cMessage(e.message);
  const std::string wire = e.wire;

  char out[BASESTATION_WIRE_MAX];
  size_t length = 0;
  ASSERT_EQ(basestation_encode(&m, out, sizeof out, &length), BASESTATION_OK);
  // The wire text carries no terminator, so the length the call gives back is the one bound on
  // what may be read from the buffer.
  EXPECT_EQ(std::string(out, length), wire);

  // Every cut of the wire text is a message still arriving, as a reply split
  // over receives is; the whole text, with the next message's start behind
  // it, is whole and takes exactly its own bytes.
  basestation_message back;
  // Cut 0 is included: no bytes at all is also the start of a message. The 99 put in `used`
  // beforehand shows that the call itself writes the 0.
  for (size_t cut = 0; cut < wire.size(); ++cut) {
    SCOPED_TRACE(cut);
    size_t used = 99;
    EXPECT_EQ(basestation_decode(wire.data(), cut, &back, &used), BASESTATION_NEED_MORE);
    EXPECT_EQ(used, 0u);
  }
  // What follows is itself cut off ("S6CNX" promises six characters and brings three), so a
  // decoder that looked beyond the first message would not answer OK here.
  const std::string two = wire + "S6CNX";
  size_t used = 0;
  ASSERT_EQ(basestation_decode(two.data(), two.size(), &back, &used), BASESTATION_OK);
  EXPECT_EQ(used, wire.size());
  // The strict and the lenient reader are separate entry points and must agree on a well-formed
  // message.
  basestation_message lenient;
  ASSERT_EQ(basestation_read_request(wire.data(), wire.size(), &lenient), BASESTATION_OK);
  expectSame(back, lenient);
  // The argument and param2 are not held against the row: some names leave them off the wire (a
  // CNX RQ ends after its first integer), so a row's values for them need not come back.
  EXPECT_STREQ(back.command, e.message.command);
  EXPECT_EQ(back.param1, e.message.param1);
}

INSTANTIATE_TEST_SUITE_P(Examples, LibraryExampleTest,
                         ::testing::ValuesIn(basestation::kWireExamples), ExampleLabel());

struct Malformed {
  const char* label;
  // A std::string rather than a C string, so that a row can hold a NUL among its bytes; such rows
  // give the length explicitly.
  std::string bytes;
  int status;
  size_t at;  // where the field at fault begins
};

void PrintTo(const Malformed& m, std::ostream* os) {
  *os << m.label;
}

// A count travels as one character, '0' plus the count: 30 is 48 + 30 = 78, the letter N. That is
// one more than the 29 characters a command may have.
const std::string kLongName = "S" + std::string(1, '0' + 30) + std::string(30, 'N');

// `at` is the offset of the field's letter, not of the bad byte: "S6CNX RQ" takes 8 bytes, so a
// fault in the integer behind it lies at 8, even when its count or a digit is wrong. Counts are
// told from one character: '/' is -1, ';' is 11 and 'F' is 22, one above what an argument holds.
// Digits come last first, and a negative value's lie below '0', so "1/" mixes signs. The range
// rows carry 2147483648, 2147483649 and -2147483649.
const Malformed kMalformed[] = {
    {"name_letter", "X6CNX RQI17", BASESTATION_E_MALFORMED_KIND, 0},
    {"letter_alone_told", "I", BASESTATION_E_MALFORMED_KIND, 0},
    {"integer_letter", "S6CNX RQS17", BASESTATION_E_MALFORMED_KIND, 8},
    {"name_count_below_zero", "S/", BASESTATION_E_MALFORMED_COUNT, 0},
    {"name_count_high_byte", std::string("S\x80", 2), BASESTATION_E_MALFORMED_COUNT, 0},
    {"integer_count_zero", "S6CNX RQI0", BASESTATION_E_MALFORMED_COUNT, 8},
    {"integer_eleven_digits", "S0I;", BASESTATION_E_MALFORMED_COUNT, 2},
    {"name_too_long_told_by_its_count", kLongName.substr(0, 2), BASESTATION_E_MALFORMED_LONG, 0},
    {"argument_too_long", "S4CALLSF", BASESTATION_E_MALFORMED_LONG, 6},
    {"nul_in_name_told_before_the_rest", std::string("S5A\0", 4), BASESTATION_E_MALFORMED_NUL, 0},
    {"digit_not_a_digit", "S0I1AI10", BASESTATION_E_MALFORMED_DIGIT, 2},
    {"digits_of_both_signs", "S0I21/", BASESTATION_E_MALFORMED_DIGIT, 2},
    {"above_int32", "S0I:8463847412I10", BASESTATION_E_MALFORMED_RANGE, 2},
    {"below_int32", "S0I:9463847412I10", BASESTATION_E_MALFORMED_RANGE, 2},
    {"below_int32_negative", "S0I:',*-(,),/.I10", BASESTATION_E_MALFORMED_RANGE, 2},
};

class MalformedTest : public ::testing::TestWithParam<Malformed> {};

TEST_P(MalformedTest, IsToldWithItsFieldAndLeavesTheRecordAlone) {
  const Malformed& m = GetParam();
  basestation_message out;
  // A pattern unlike any decoded record, so that even a single byte written by a failing decode
  // shows in the comparison below.
  std::memset(&out, 0x5A, sizeof out);
  basestation_message untouched = out;
  size_t used = 999;
  // An exact-size copy: any read past the bytes given shows under ASan.
  const std::string exact = m.bytes;
  EXPECT_EQ(basestation_decode(exact.data(), exact.size(), &out, &used), m.status);
  EXPECT_EQ(used, m.at);
  // The whole record is compared because several rows break off after a good name: that name must
  // not have been stored before the fault behind it was found.
  EXPECT_EQ(std::memcmp(&out, &untouched, sizeof out), 0);
  EXPECT_EQ(basestation_is_malformed(m.status), 1);
  // Bytes after the fault change nothing.
  const std::string more = m.bytes + "I10I10";
  EXPECT_EQ(basestation_decode(more.data(), more.size(), &out, &used), m.status);
}

INSTANTIATE_TEST_SUITE_P(Starts, MalformedTest, ::testing::ValuesIn(kMalformed),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(LibraryDecode, ReadsTheIntegerExtremesAndEveryNameCountUpToItsField) {
  basestation_message m;
  // Read backwards, 7463847412 is 2147483647. The second integer has each digit subtracted from
  // '0', so its first byte '(' is 48 - 8, the last digit of -2147483648. Both use ':', the count
  // 10, which is the highest an integer may have.
  const std::string extremes = "S0I:7463847412I:(,*-(,),/.";
  ASSERT_EQ(basestation_decode(extremes.data(), extremes.size(), &m, nullptr), BASESTATION_OK);
  EXPECT_EQ(m.param1, INT_MAX);
  EXPECT_EQ(m.param2, INT_MIN);
  // The count 29 is the letter M. A name outside the protocol carries no argument but does carry
  // param2, hence two integers straight after it.
  const std::string longest = "S" + std::string(1, '0' + 29) + std::string(29, 'N') + "I10I10";
  ASSERT_EQ(basestation_decode(longest.data(), longest.size(), &m, nullptr), BASESTATION_OK);
  EXPECT_EQ(std::strlen(m.command), 29u);
}

TEST(LibraryEncode, TellsTheSizeNeededAndWritesNothingWhenItDoesNotFit) {
  basestation_message m;
  ASSERT_EQ(basestation_message_set(&m, "CALL", "5550001", 3, 12), BASESTATION_OK);
  size_t length = 0;
  // A null buffer of size 0 asks for the size: the status is still BASESTATION_E_BUFFER, but the
  // length is filled in. Here it is 6 for the name, 9 for the number, 3 for the 3 and 4 for the
  // 12, together 22.
  EXPECT_EQ(basestation_encode(&m, nullptr, 0, &length), BASESTATION_E_BUFFER);
  EXPECT_EQ(length, 22u);
  char out[22];
  // The fill shows that a buffer one byte short gets nothing at all, not the fields that would
  // have fitted.
  std::memset(out, '#', sizeof out);
  EXPECT_EQ(basestation_encode(&m, out, 21, &length), BASESTATION_E_BUFFER);
  EXPECT_EQ(std::string(out, sizeof out), std::string(22, '#'));
  EXPECT_EQ(basestation_encode(&m, out, 22, &length), BASESTATION_OK);
  EXPECT_EQ(std::string(out, length), "S4CALLS75550001I13I221");

  // The longest message fits BASESTATION_WIRE_MAX exactly.
  ASSERT_EQ(basestation_message_set(&m, std::string(29, 'C').c_str(), "", INT_MIN, INT_MIN),
            BASESTATION_OK);
  // 2 + 29 bytes for the name and twice 2 + 10 for the integers make 55; this name is not a
  // protocol one, so no argument is sent.
  EXPECT_EQ(basestation_encode(&m, nullptr, 0, &length), BASESTATION_E_BUFFER);
  const size_t noArgument = length;
  // The five bytes include the terminator, so the rest of the long name stays behind it and does
  // not count. Both integers are still INT_MIN, which makes this the longest message that has an
  // argument.
  std::memcpy(m.command, "CALL", 5);
  std::memset(m.argument, '9', BASESTATION_ARGUMENT_MAX);
  m.argument[BASESTATION_ARGUMENT_MAX] = '\0';
  EXPECT_EQ(basestation_encode(&m, nullptr, 0, &length), BASESTATION_E_BUFFER);
  EXPECT_LE(noArgument, size_t{BASESTATION_WIRE_MAX});
  EXPECT_LE(length, size_t{BASESTATION_WIRE_MAX});
}

TEST(LibraryEncode, RefusesRecordsItWouldHaveToReadPast) {
  basestation_message m;
  ASSERT_EQ(basestation_message_set(&m, "CNX RQ", nullptr, 7, 0), BASESTATION_OK);
  EXPECT_STREQ(m.argument, "");
  size_t length = 0;
  char out[BASESTATION_WIRE_MAX];
  basestation_message unterminated = m;
  // With no NUL anywhere in the field, a plain strlen would run on into the next one; the encoder
  // has to stop at the field's end and refuse.
  std::memset(unterminated.command, 'C', sizeof unterminated.command);
  EXPECT_EQ(basestation_encode(&unterminated, out, sizeof out, &length), BASESTATION_E_INVALID);
  unterminated = m;
  std::memset(unterminated.argument, '5', sizeof unterminated.argument);
  EXPECT_EQ(basestation_encode(&unterminated, out, sizeof out, &length), BASESTATION_E_INVALID);
  EXPECT_EQ(basestation_encode(nullptr, out, sizeof out, &length), BASESTATION_E_INVALID);
  // Null is accepted as a size query when the size is 0, but not when the caller claims there is
  // room.
  EXPECT_EQ(basestation_encode(&m, nullptr, 5, &length), BASESTATION_E_INVALID);

  // Each refused call has one bad argument beside good ones, and the record must come out
  // unchanged: the arguments are checked before any of them is stored.
  basestation_message before = m;
  EXPECT_EQ(basestation_message_set(&m, std::string(30, 'C').c_str(), "", 1, 2),
            BASESTATION_E_INVALID);
  EXPECT_EQ(basestation_message_set(&m, "CALL", std::string(22, '5').c_str(), 1, 2),
            BASESTATION_E_INVALID);
  EXPECT_EQ(basestation_message_set(&m, nullptr, "", 1, 2), BASESTATION_E_INVALID);
  EXPECT_EQ(std::memcmp(&m, &before, sizeof m), 0);
}

TEST(LibraryNames, EachCarriesItsFieldsCaseAndWholeNameCounting) {
  struct Row {
    const char* name;
    unsigned fields;
    int protocol;
  };
  const unsigned both = BASESTATION_FIELD_ARGUMENT | BASESTATION_FIELD_PARAM2;
  // The last four rows are near misses: names match by case and as a whole, so "CALL " with a
  // space and the bare "CNX" are unknown. An unknown name still has param2, as the empty one does.
  const Row rows[] = {{BASESTATION_CNX_RQ, 0, 1},
                      {BASESTATION_CNX_OK, BASESTATION_FIELD_PARAM2, 1},
                      {BASESTATION_NET_BUSY, BASESTATION_FIELD_PARAM2, 1},
                      {BASESTATION_DECONN_RQ, BASESTATION_FIELD_PARAM2, 1},
                      {BASESTATION_DECONN_OK, BASESTATION_FIELD_PARAM2, 1},
                      {BASESTATION_CALL, both, 1},
                      {BASESTATION_ACCEPTED, both, 1},
                      {BASESTATION_BUSY, both, 1},
                      {BASESTATION_UNREACH, both, 1},
                      {BASESTATION_END, both, 1},
                      {BASESTATION_NYI, BASESTATION_FIELD_PARAM2, 1},
                      {BASESTATION_SHUTDOWN, BASESTATION_FIELD_PARAM2, 1},
                      {"", BASESTATION_FIELD_PARAM2, 0},
                      {"call", BASESTATION_FIELD_PARAM2, 0},
                      {"CALL ", BASESTATION_FIELD_PARAM2, 0},
                      {"CNX", BASESTATION_FIELD_PARAM2, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(basestation_fields(row.name), row.fields);
    EXPECT_EQ(basestation_is_protocol_name(row.name), row.protocol);
  }
  // Null is not treated as an unknown name: it has no fields, not even param2.
  EXPECT_EQ(basestation_fields(nullptr), 0u);
  EXPECT_EQ(basestation_is_protocol_name(nullptr), 0);
}

TEST(LibraryStation, RepliesAsTheStationDoesEvenIntoTheRequestItself) {
  struct Row {
    const char* command;
    const char* argument;
    int32_t param1, param2;
    const char* wire;
  };
  // CNX RQ's own 7 is not echoed: the reply has 0 and 6796. A CALL gets its number and integers
  // back whatever the answer, -5 as '+' (48 - 5). A DECONN RQ and an empty name are both answered
  // with an empty message.
  const Row rows[] = {{"CNX RQ", "", 7, 0, "S6CNX OKI10I46976"},
                      {"CALL", "5550001", 3, 12, "S8ACCEPTEDS75550001I13I221"},
                      {"CALL", "5550002", -5, INT_MIN, "S4BUSYS75550002I1+I:(,*-(,),/."},
                      {"CALL", "", 0, 0, "S4BUSYS0I10I10"},
                      {"DECONN RQ", "", 1, 2, "S0I10I10"},
                      {"", "", 0, 0, "S0I10I10"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.wire);
    basestation_message m;
    ASSERT_EQ(basestation_message_set(&m, row.command, row.argument, row.param1, row.param2),
              BASESTATION_OK);
    // Request and reply are the same record, so whatever the reply takes from the request must
    // survive the writing of the reply.
    ASSERT_EQ(basestation_station_reply(&m, &m), BASESTATION_OK);
    char out[BASESTATION_WIRE_MAX];
    size_t length = 0;
    ASSERT_EQ(basestation_encode(&m, out, sizeof out, &length), BASESTATION_OK);
    EXPECT_EQ(std::string(out, length), row.wire);
  }
  basestation_message m{};
  std::memset(m.command, 'C', sizeof m.command);
  EXPECT_EQ(basestation_station_reply(&m, &m), BASESTATION_E_INVALID);
}

TEST(LibraryStatus, EveryCodeHasAText) {
  // The list is kept by hand: a new status is tested here once it is added.
  const int codes[] = {BASESTATION_OK,
                       BASESTATION_NEED_MORE,
                       BASESTATION_IN_PROGRESS,
                       BASESTATION_E_INVALID,
                       BASESTATION_E_BUFFER,
                       BASESTATION_E_STATE,
                       BASESTATION_E_MALFORMED_KIND,
                       BASESTATION_E_MALFORMED_COUNT,
                       BASESTATION_E_MALFORMED_LONG,
                       BASESTATION_E_MALFORMED_NUL,
                       BASESTATION_E_MALFORMED_DIGIT,
                       BASESTATION_E_MALFORMED_RANGE,
                       BASESTATION_E_RESOLVE,
                       BASESTATION_E_REFUSED,
                       BASESTATION_E_TIMEOUT,
                       BASESTATION_E_CLOSED,
                       BASESTATION_E_RESET,
                       BASESTATION_E_TURNED_AWAY,
                       BASESTATION_E_SOCKET,
                       BASESTATION_E_NO_MEMORY};
  const std::string unknown = basestation_strerror(12345);
  std::set<std::string> texts;
  for (const int code : codes) {
    SCOPED_TRACE(code);
    EXPECT_NE(basestation_strerror(code), unknown);
    texts.insert(basestation_strerror(code));
    // The malformed codes are one unbroken run of falling numbers, from KIND down to RANGE, which
    // is why two comparisons describe them.
    EXPECT_EQ(basestation_is_malformed(code),
              code <= BASESTATION_E_MALFORMED_KIND && code >= BASESTATION_E_MALFORMED_RANGE);
  }
  // A set drops duplicates, so equal sizes mean that no two codes share a text.
  EXPECT_EQ(texts.size(), std::size(codes));
  EXPECT_STREQ(basestation_version(), BASESTATION_VERSION);
}

}  // namespace

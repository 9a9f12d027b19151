// decode's notes on malformed wire text: the shared table it must agree on
// with the dissector, the texts people read, and silence for well-formed
// messages.
#include "tools/handset/wire/wire_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "malformed_wire_table.h"
#include "tools/handset/commands/commands.h"
#include "tools/handset/output/lines.h"
#include "tools/handset/wire/wire_text.h"

namespace basestation {
namespace {

using namespace std::string_literals;

struct TableRow {
  std::string label;
  std::string wire;
  std::vector<std::string> ids;  // sorted
};

// Empty parts between separators are kept, but getline yields none after a final separator: "a,,b"
// gives three parts, "a," gives one and "" gives none. A table row whose last column is empty
// therefore counts as two columns.
std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::istringstream in(text);
  for (std::string part; std::getline(in, part, separator);) parts.push_back(part);
  return parts;
}

// Uses EXPECT and not ASSERT because a fatal assertion needs a function returning void. A row
// without three columns fails the test and is skipped, since the columns are indexed below.
std::vector<TableRow> malformedTable() {
  std::vector<TableRow> rows;
  for (const std::string& line : split(kMalformedWireTable, '\n')) {
    if (line.empty() || line[0] == '#') continue;
    const std::vector<std::string> columns = split(line, '\t');
    EXPECT_EQ(columns.size(), 3u) << line;
    if (columns.size() != 3) continue;
    std::string error;
    // Unescaped only after the split, so a tab or line end written as an escape cannot break the
    // row apart.
    const std::optional<std::string> wire = unescape(columns[1], error);
    EXPECT_TRUE(wire) << line << ": " << error;
    std::vector<std::string> ids = split(columns[2], ',');
    std::sort(ids.begin(), ids.end());
    rows.push_back(TableRow{columns[0], wire.value_or(""), ids});
  }
  return rows;
}

// Repeated flags are kept, so a flag noted twice matches only a row that lists its id twice.
// Sorting both sides leaves the order of the notes out of the comparison.
std::vector<std::string> sortedIds(std::string_view wire) {
  std::vector<std::string> ids;
  for (const WireNote& note : inspectWire(wire)) ids.push_back(wireFlagId(note.flag));
  std::sort(ids.begin(), ids.end());
  return ids;
}

// runDecode on one text given on the command line: its status.
int decodeStatus(const std::string& wire) {
  Invocation invocation;
  invocation.mode = Mode::kDecode;
  invocation.texts = {wire};
  // Both streams of runDecode go to one temporary file, which is gone once closed; only the status
  // is of interest.
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::tmpfile(), std::fclose);
  return runDecode(invocation, nullptr, out.get(), out.get());
}

TEST(MalformedWireTable, DecodeFlagsEveryCaseTheDissectorFlags) {
  const std::vector<TableRow> rows = malformedTable();
  // Without this floor an empty or misread table would pass, as the loop below would check
  // nothing.
  ASSERT_GE(rows.size(), 10u);
  for (const TableRow& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(sortedIds(row.wire), row.ids) << escape(row.wire);
    // Two spaces and a parenthesis open the notes at the end of a decoded line, so finding them
    // shows that at least one note reached the text.
    EXPECT_NE(decodeLine(row.wire).find("  ("), std::string::npos) << decodeLine(row.wire);
    EXPECT_EQ(decodeStatus(row.wire), kExitStation);
  }
}

// An integer is a count and then its digits, the lowest first, each byte being '0' plus the digit,
// or minus it for a negative number. In the 32-bit case ':' is '0' + 10, a count of ten, and '('
// is '0' - 8, the last digit of -2147483648. The count 'E' is likewise '0' + 21.
TEST(InspectWire, WellFormedMessagesGetNoNote) {
  const std::string cases[] = {
      "S6CNX RQI17",
      "S6CNX OKI10I46976",
      "S8ACCEPTEDS75550001I13I221",
      "S0I10I10",                 // the station's empty reply
      "S4BUSYS75550002I2./I20/",  // negative integers, as the encoder writes them
      "S6CNX RQI:(,*-(,),/.",     // the smallest 32-bit value
      "S3ENDSE" + std::string(21, '9') + "I:7463847412I10",  // the longest argument
  };
  for (const std::string& wire : cases) {
    EXPECT_TRUE(inspectWire(wire).empty()) << wire << ": " << decodeLine(wire);
    EXPECT_EQ(decodeStatus(wire), kExitOk) << wire;
  }
}

// The values shown follow from reading each byte as its distance from '0', even one that is
// flagged: 'A' is 65 - 48 = 17, and "2/9" is two digits, -1 + 9 * 10 = 89. After CNX RQ a second
// integer counts as bytes left over, because that message shows only param1.
TEST(InspectWire, NotesSayWhatIsWrongAndWhere) {
  const std::pair<std::string, std::string> cases[] = {
      {"X6CNX OKI10I46976", "CNX OK  param1=0 param2=6796  (field letter 0x58 where S belongs)"},
      {"S6CNX OKI1AI1/", "CNX OK  param1=17 param2=-1  (digit byte 0x41 outside 0-9 in param1)"},
      {"S6CNX OKI2/9I10", "CNX OK  param1=89 param2=0  (digit byte 0x2F outside 0-9 in param1)"},
      {"S3NYII/I10", "NYI  param1=0 param2=0  (count -1 in param1: it reads as 0)"},
      {"S4CALLS85550001\0I13I221"s, "CALL 5550001 param1=3 param2=12  (NUL byte in the argument)"},
      {"S6CNX RQI17I10", "CNX RQ  param1=7  (3 bytes after the message ignored)"},
      // Each text once, in field order.
      {"S8ACCEPTEDS7555",
       "ACCEPTED 555 param1=0 param2=0  (incomplete: a field runs past the end)"},
      {"X5HELLOI10I1",
       "HELLO  param1=0 param2=0  (field letter 0x58 where S belongs; not a name "
       "of the protocol; incomplete: a field runs past the end)"},
  };
  for (const auto& [wire, line] : cases) EXPECT_EQ(decodeLine(wire), line) << escape(wire);
}

// The count 7 covers the X, so it is read as argument text and not as a wrong field letter. Both
// integers are then missing too, yet past_end is listed once. A well-formed message still has its
// notes key, with an empty array.
TEST(DecodeJson, GivesTheFieldsAndEachNoteOnce) {
  EXPECT_EQ(decodeJson("S8ACCEPTEDS7555X").str(),
            R"({"name":"ACCEPTED","argument":"555X","param1":0,"param2":0,)"
            R"("wire":"S8ACCEPTEDS7555X","notes":["past_end"]})");
  EXPECT_EQ(decodeJson("S0I10I10").str(),
            R"({"name":"","argument":"","param1":0,"param2":0,"wire":"S0I10I10","notes":[]})");
}

}  // namespace
}  // namespace basestation

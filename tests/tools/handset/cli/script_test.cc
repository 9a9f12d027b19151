// Script lines: what is skipped, how words and quotes split, the request and
// expected reply each line gives, and every mistake named.
#include "tools/handset/cli/script.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace basestation {
namespace {

using namespace std::string_literals;

// A '#' starts a comment only as the first character after leading blanks, so the request in the
// last line is not read at all. The lone "\r" is what an empty CRLF line leaves, since readLine
// keeps it.
TEST(ScriptLine, SkipsBlankLinesAndComments) {
  for (const std::string line : {"", "   ", "\t", "\r", "# cnx", "   # call 5550001 => BUSY"}) {
    const ScriptLine read = readScriptLine(line);
    EXPECT_EQ(read.kind, ScriptLineKind::kNothing) << line;
  }
}

// Either kind of quote joins blanks into a word, and may open in the middle of one: ab'c d'e is
// the single word "abc de". Escapes are not resolved at this step, so \0 stays two characters.
TEST(ScriptLine, SplitsWordsKeepingQuotedBlanksAndBackslashes) {
  struct Case {
    std::string line;
    std::vector<std::string> words;
    // nullopt means the line has no =>, while "" means nothing follows it. The split accepts the
    // latter, and readScriptLine refuses it later.
    std::optional<std::string> expected;
  };
  // The => separates only as an unquoted word of its own: 'a => b' and a=>b stay request words.
  // What follows it is kept as one text, not split.
  const Case cases[] = {
      {"call 5550001 3 12", {"call", "5550001", "3", "12"}, std::nullopt},
      {"  send\t'DECONN RQ'  0 ", {"send", "DECONN RQ", "0"}, std::nullopt},
      {R"(send "CNX OK" 0)", {"send", "CNX OK", "0"}, std::nullopt},
      {R"(raw S4CALLS85550001\0I13I221)", {"raw", R"(S4CALLS85550001\0I13I221)"}, std::nullopt},
      {R"(raw 'a => b')", {"raw", "a => b"}, std::nullopt},
      {R"(raw "it's")", {"raw", "it's"}, std::nullopt},
      {R"(raw ab'c d'e)", {"raw", "abc de"}, std::nullopt},
      {"cnx => CNX OK 0 6796", {"cnx"}, "CNX OK 0 6796"},
      {"cnx =>", {"cnx"}, ""},
      {"raw a=>b", {"raw", "a=>b"}, std::nullopt},
  };
  for (const Case& c : cases) {
    std::string error;
    const std::optional<SplitLine> split = splitScriptLine(c.line, error);
    // Fatal, because the checks below dereference split.
    ASSERT_TRUE(split) << c.line << ": " << error;
    EXPECT_EQ(split->words, c.words) << c.line;
    EXPECT_EQ(split->expected, c.expected) << c.line;
  }
}

TEST(ScriptLine, GivesTheRequestAndWhatItsReplyShouldBe) {
  struct Case {
    std::string line;
    // Each field is a letter, a length and its content, with an integer's digits least significant
    // first: 12 goes as I221. An integer left out goes as 0, so "call 5550002" ends in I10I10.
    std::string wire;
    // The request as typed, without outer blanks or the => part. Quotes and escapes stay: the raw
    // row shows \x31 here while its wire text holds the resolved 1.
    std::string shown;
    std::string expected;  // expectedText, "" for none
  };
  const Case cases[] = {
      {"cnx", "S6CNX RQI10", "cnx", ""},
      {"call 5550001 3 12 => ACCEPTED 5550001 3 12", "S4CALLS75550001I13I221", "call 5550001 3 12",
       "ACCEPTED 5550001 3 12"},
      {"  call 5550002   =>   BUSY  \r", "S4CALLS75550002I10I10", "call 5550002", "BUSY"},
      {"send 'DECONN RQ' 4 => NYI", "S9DECONN RQI14I10", "send 'DECONN RQ' 4", "NYI"},
      {R"(raw 'S6CNX RQI1\x31' => CNX OK)", "S6CNX RQI11", R"(raw 'S6CNX RQI1\x31')", "CNX OK"},
      {"raw '=>' => (empty)", "=>", "raw '=>'", "(empty)"},
      {R"(cnx => raw S0I10\x20I10)", "S6CNX RQI10", "cnx", R"(raw S0I10\x20I10)"},
  };
  for (const Case& c : cases) {
    const ScriptLine read = readScriptLine(c.line);
    ASSERT_EQ(read.kind, ScriptLineKind::kRequest) << c.line << ": " << read.error;
    EXPECT_EQ(read.request.wire, c.wire) << c.line;
    EXPECT_EQ(read.request.words, c.shown) << c.line;
    EXPECT_EQ(read.request.expected ? expectedText(*read.request.expected) : "", c.expected)
        << c.line;
  }
}

TEST(ScriptLine, NamesEveryMistake) {
  // A '#' after a request is an unexpected word, not a comment. The reasons name the request by
  // its protocol name, so cnx appears as CNX RQ.
  const std::pair<std::string, std::string> cases[] = {
      {"dial 5550001", "unknown request 'dial'"},
      {"=> BUSY", "=> with no request"},
      {"cnx cnx", "unexpected 'cnx' after the request CNX RQ (one request a line"},
      {"call 5550001  # a note", "unexpected '#' after the request CALL 5550001"},
      {"call 5550001 x => BUSY", "unexpected 'x' after the request CALL 5550001"},
      {"call", "call: NUMBER is missing"},
      {"cnx 12x", "'12x' is not an integer"},
      {"send 'CNX OK 0", "unclosed ' quote"},
      {"raw \"abc", "unclosed \" quote"},
      {"cnx =>", "the expected reply is empty"},
      {"cnx => CNX OK 0 6796 7", "unexpected '7'"},
      {"raw S0\\q => BUSY", "bad escape"},
  };
  for (const auto& [line, reason] : cases) {
    const ScriptLine read = readScriptLine(line);
    EXPECT_EQ(read.kind, ScriptLineKind::kError) << line;
    // Each reason is only a part of the message, which may go on after it.
    EXPECT_NE(read.error.find(reason), std::string::npos) << line << ": " << read.error;
  }
}

// Script lines come from files and standard input: whatever bytes they
// hold, an error quotes them escaped, whole and with no control byte.
TEST(ScriptLine, ErrorsShowUntrustedBytesEscaped) {
  using namespace std::string_literals;
  // The s suffix keeps the NUL in "di\0al"; a plain literal would end at "di". In the last row the
  // offset counts within the raw word: S and 0 come first, so the backslash is at 2, and it is
  // itself shown doubled.
  const std::pair<std::string, std::string> cases[] = {
      {"dial\x1b[2J 5550001", "unknown request 'dial\\x1B[2J'"},
      {"di\0al 5550001"s, "unknown request 'di\\0al'"},
      {"cnx 1\x07", "'1\\x07' is not an integer"},
      {"cnx x\x9b", "unexpected 'x\\x9B' after the request CNX RQ"},
      {"call 5550001 => BUSY 5550001 1 2 \x1b]0;t\x07", "unexpected '\\x1B]0;t\\x07'"},
      {"send \x1bN 1 2 3", "unexpected number '3' after \\x1BN"},
      {"raw S0\\\x1b => BUSY", "bad escape '\\\\\\x1B' at offset 2"},
  };
  for (const auto& [line, shown] : cases) {
    const ScriptLine read = readScriptLine(line);
    ASSERT_EQ(read.kind, ScriptLineKind::kError) << line;
    EXPECT_NE(read.error.find(shown), std::string::npos) << read.error;
    for (const char c : read.error) {
      // Bytes from 0x80 up fail whether char is signed or not: 0x9B is either negative, below
      // 0x20, or 155, above 0x7F.
      EXPECT_TRUE(c >= 0x20 && c < 0x7F) << "raw byte " << int(c) << " in " << read.error;
    }
  }
}

// Lines of any input end at kMaxLineChars: endless or binary input cannot
// make the reader grow.
TEST(ReadLine, KeepsLinesUpToTheLimitAndRefusesLongerOnes) {
  const std::string longest(kMaxLineChars, 'x');
  // Four lines: a short one with CRLF, one of exactly the limit, one two characters over it, and
  // one that ends without a newline.
  const std::string content = "cnx\r\n" + longest + "\n" + longest + "yz\nlast";
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::tmpfile(), std::fclose);
  ASSERT_TRUE(file);
  std::fwrite(content.data(), 1, content.size(), file.get());
  // A stream just written to must be repositioned before it is read.
  std::rewind(file.get());
  std::string line;
  EXPECT_EQ(readLine(file.get(), line), LineRead::kLine);
  // The newline is dropped but the '\r' stays, so readScriptLine has to cope with it.
  EXPECT_EQ(line, "cnx\r");
  EXPECT_EQ(readLine(file.get(), line), LineRead::kLine);
  EXPECT_EQ(line, longest);
  EXPECT_EQ(readLine(file.get(), line), LineRead::kTooLong);
  EXPECT_LE(line.size(), kMaxLineChars);
  // kTooLong leaves the rest of the line unread. Without this call the next read would return that
  // tail as a line of its own.
  skipRestOfLine(file.get());
  EXPECT_EQ(readLine(file.get(), line), LineRead::kLine);
  EXPECT_EQ(line, "last");
  EXPECT_EQ(readLine(file.get(), line), LineRead::kEnd);
}

// "-" is the input given, kept open after the script is done with it; a
// file that cannot be opened is named with the reason.
TEST(ScriptSource, TakesInputForDashAndNamesAFileItCannotOpen) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::tmpfile(), std::fclose);
  ASSERT_TRUE(in);
  {
    // The inner scope destroys the source before the stream is used again; a source that closed
    // its input would break the write and read that follow.
    const ScriptSource dash("-", in.get());
    EXPECT_EQ(dash.file(), in.get());
    EXPECT_EQ(dash.name(), "(stdin)");
    EXPECT_TRUE(dash.fromInput());
  }
  ASSERT_GE(std::fputs("still open\n", in.get()), 0);
  std::rewind(in.get());
  std::string line;
  EXPECT_EQ(readLine(in.get(), line), LineRead::kLine);
  EXPECT_EQ(line, "still open");

  const std::string path = "no-such-folder/script.txt";
  // The input is passed here too, to show that a failed open does not fall back on it.
  const ScriptSource missing(path, in.get());
  EXPECT_EQ(missing.file(), nullptr);
  EXPECT_FALSE(missing.fromInput());
  EXPECT_EQ(missing.openError(), "cannot read " + path + ": " + std::strerror(ENOENT));
}

}  // namespace
}  // namespace basestation

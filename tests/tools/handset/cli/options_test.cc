// The command and option tables: what the parser refuses, the usage line and
// --help all come from them, so a row added shows up everywhere at once.
#include "tools/handset/cli/options.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tools/handset/cli/relay_options.h"
#include "tools/handset/commands/commands.h"
#include "tools/handset/commands/help.h"
#include "tools/handset/wire/wire_text.h"

namespace basestation {
namespace {

// A command line that runs `command` with nothing else wrong.
std::vector<std::string> lineFor(const CommandRow& command) {
  // These commands get the words they cannot do without: relay, for one, is refused without
  // --listen. The default suits a command that runs on its name alone, so a new mode that needs a
  // further word must have a case here, or the option table test fails for a reason unrelated to
  // its options.
  switch (command.mode) {
    case Mode::kRequests:
      return {"cnx"};
    case Mode::kScript:
      return {"script", "session.txt"};
    case Mode::kServe:
      return {"serve", "station.txt"};
    case Mode::kDecode:
      return {"decode", "S0I10I10"};
    case Mode::kEncode:
      return {"encode", "CNX RQ", "1"};
    case Mode::kRelay:
      return {"relay", "--listen", "1811"};
    default:
      return {command.name};
  }
}

// A value each option takes as good.
std::string goodValue(const OptionRow& option) {
  const std::string name = option.name;
  if (name == "--host") return "station.lan";
  // The value 2 has to pass as a port, a count and a delay alike. For relay, --listen is then on
  // the line twice, first with 1811 from lineFor and again with 2, and the parser must take that
  // too.
  if (name == "--port" || name == "--clients" || name == "--calls" || name == "--listen" ||
      name == "--delay-replies" || name == "--reset-after" || name == "--drop-request" ||
      name == "--wait-station") {
    return "2";
  }
  if (name == "--timeout" || name == "--start-timeout" || name == "--client-timeout" ||
      name == "--accept-delay") {
    return "1.5";
  }
  if (name == "--pace") return "0.5";
  if (name == "--expect") return "CNX OK";
  if (name == "--replace-reply") return "call 5550001 => UNREACH 5550001";
  if (name == "--number") return "5550002";
  // Whatever is not named above gets this text. A new option that checks its value more strictly
  // needs a line of its own here, or its own commands will seem to refuse it.
  return "x";
}

TEST(OptionTable, EachOptionIsTakenByItsCommandsAndRefusedByTheOthersNamingThem) {
  // Every option that carries on the parse is tried with every command, and the option's bit mask
  // decides which outcome is right. A wrong bit in the table therefore moves the expectation with
  // it; the exact messages further down pin some of the pairings.
  for (const OptionRow& option : optionTable()) {
    if (option.apply == nullptr) continue;  // --help and --version end the parse
    for (const CommandRow& command : commandTable()) {
      SCOPED_TRACE(std::string(option.name) + " with " + command.called);
      std::vector<std::string> args = lineFor(command);
      args.push_back(option.name);
      if (option.value != nullptr) args.push_back(goodValue(option));
      const ParseOutcome outcome = parseCommandLine(commandTable(), args);
      if ((option.commands & commandBit(command.mode)) != 0) {
        ASSERT_TRUE(outcome.invocation) << outcome.error;
        // Adding an option must not turn the line into another command.
        EXPECT_EQ(outcome.invocation->mode, command.mode);
      } else {
        ASSERT_FALSE(outcome.invocation);
        EXPECT_NE(outcome.error.find(option.name), std::string::npos) << outcome.error;
        // An output option is refused by saying what the command prints instead, as encode does
        // for --json; another option is refused by listing the commands that take it, as --junit
        // is for decode.
        EXPECT_NE(outcome.error.find(option.output ? command.prints
                                                   : commandsTaking(commandTable(), option)),
                  std::string::npos)
            << outcome.error;
      }
    }
  }
}

TEST(OptionTable, RelayReadsWhereItListensAndItsFaults) {
  // The two ports differ on purpose: 1811 from --listen and 1812 from --port must land in separate
  // fields, and equal numbers would hide a mix-up.
  const ParseOutcome full = parseCommandLine(
      commandTable(),
      {"relay", "--listen", "10.0.0.1:1811", "--port", "1812", "--record", "s.txt", "--once",
       "--delay-replies", "250", "--split-replies", "--reset-after", "3", "--drop-request", "4"});
  ASSERT_TRUE(full.invocation) << full.error;
  const RelayOptions& relay = full.invocation->relay;
  const ListenOptions& listen = full.invocation->listen;
  EXPECT_EQ(listen.host, "10.0.0.1");
  EXPECT_EQ(listen.port, 1811);
  EXPECT_EQ(full.invocation->options.port, 1812);
  EXPECT_EQ(relay.recordPath, "s.txt");
  EXPECT_TRUE(listen.once);
  EXPECT_EQ(relay.faults.delayMillis, 250);
  EXPECT_TRUE(relay.faults.splitReplies);
  EXPECT_EQ(relay.faults.resetAfter, 3);
  EXPECT_EQ(relay.faults.dropRequest, 4);

  // A lone number after --listen is the port and leaves the host empty. Port 0 is the lowest value
  // allowed, and a fault that was not asked for stays at 0.
  const ParseOutcome bare = parseCommandLine(commandTable(), {"relay", "--listen", "0"});
  ASSERT_TRUE(bare.invocation) << bare.error;
  EXPECT_EQ(bare.invocation->listen.host, "");
  EXPECT_EQ(bare.invocation->listen.port, 0);
  EXPECT_FALSE(bare.invocation->listen.once);
  EXPECT_EQ(bare.invocation->relay.faults.dropRequest, 0);

  // The host may be left out but not left empty, so :1811 is refused, as is ::1:1811 with its
  // several colons. 65536 is one past the highest port. The last row goes the other way and gives
  // a listening option to a request.
  const std::pair<std::vector<std::string>, std::string> refused[] = {
      {{"relay"}, "relay: --listen [HOST:]PORT is missing"},
      {{"relay", "--listen", ":1811"}, "give [HOST:]PORT"},
      {{"relay", "--listen", "::1:1811"}, "give [HOST:]PORT"},
      {{"relay", "--listen", "65536"}, "--listen PORT must be from 0 to 65535"},
      {{"relay", "--listen", "1811", "cnx"}, "relay: unexpected 'cnx'"},
      {{"relay", "--listen", "1811", "--reset-after", "0"}, "--reset-after must be from 1"},
      {{"relay", "--listen", "1811", "--record", ""}, "--record needs a value"},
      {{"relay", "--listen", "1811", "--timeout", "3"}, "--timeout is for requests"},
      {{"cnx", "--once"}, "--once is for serve and relay"},
  };
  for (const auto& [args, error] : refused) {
    const ParseOutcome outcome = parseCommandLine(commandTable(), args);
    EXPECT_FALSE(outcome.invocation) << error;
    EXPECT_NE(outcome.error.find(error), std::string::npos) << outcome.error;
  }
}

// --replace-reply: the request's fields given are the ones matched, as
// --expect matches a reply's; the reply is in serve's words, or close/reset.
TEST(OptionTable, ReplaceReplyMatchesTheFieldsGivenAndSendsServesReplyWords) {
  // In the wire texts each number follows its digit count, so I13I221 carries 3 and then 21. A
  // rule that names only 5550001 matches with any numbers behind it, while one that adds 3 no
  // longer matches I10. The reply stays empty when the rule closes or resets the connection.
  const struct {
    std::string rule;
    std::vector<std::string> matching;
    std::vector<std::string> other;
    ReplacedBy by;
    std::string reply;
  } cases[] = {
      {"call 5550001 => UNREACH 5550001",
       {"S4CALLS75550001I10I10", "S4CALLS75550001I13I221"},
       {"S4CALLS75550002I10I10", "S6CNX RQI10"},
       ReplacedBy::kReply,
       "S7UNREACHS75550001I10I10"},
      {"call => END",
       {"S4CALLS75550002I13I221", "S4CALLS0I10I10"},
       {"S6CNX RQI11"},
       ReplacedBy::kReply,
       "S3ENDS0I10I10"},
      {"call 5550001 3 => (empty)",
       {"S4CALLS75550001I13I10"},
       {"S4CALLS75550001I10I10"},
       ReplacedBy::kReply,
       "S0I10I10"},
      {"cnx 1 => raw S6CNX\\x20OKI10",
       {"S6CNX RQI11"},
       {"S6CNX RQI10"},
       ReplacedBy::kReply,
       "S6CNX OKI10"},
      {"send 'DECONN RQ' => raw S8ACCEPTEDS7555",
       {"S9DECONN RQI10I10"},
       {"S6CNX RQI10"},
       ReplacedBy::kReply,
       "S8ACCEPTEDS7555"},
      {"raw S6CNX\\x20RQI10 => close",
       {"S6CNX RQI10"},
       {"S6CNX RQI10I10", "S6CNX RQI11"},
       ReplacedBy::kClose,
       ""},
      {"any => reset", {"S6CNX RQI10", "junk"}, {}, ReplacedBy::kReset, ""},
  };
  for (const auto& c : cases) {
    const ParseOutcome outcome =
        parseCommandLine(commandTable(), {"relay", "--listen", "1811", "--replace-reply", c.rule});
    ASSERT_TRUE(outcome.invocation) << c.rule << ": " << outcome.error;
    const std::vector<ReplyRule>& rules = outcome.invocation->relay.faults.replaceReplies;
    // One option must give exactly one rule. The check has to stop the test, because front() on an
    // empty vector is undefined.
    ASSERT_EQ(rules.size(), 1U) << c.rule;
    const ReplyRule& rule = rules.front();
    EXPECT_EQ(rule.words, c.rule);
    EXPECT_EQ(rule.by, c.by) << c.rule;
    EXPECT_EQ(rule.reply, c.reply) << c.rule;
    // A rule for any request holds no request at all, so it matches even bytes that are no
    // message. The others get both forms of the request: the decoded fields for ordinary words and
    // the wire text for raw, which compares bytes.
    const auto matches = [&](const std::string& wire) {
      return !rule.request || matchesReply(*rule.request, decodeMessage(wire), wire);
    };
    for (const std::string& wire : c.matching) EXPECT_TRUE(matches(wire)) << c.rule << " " << wire;
    for (const std::string& wire : c.other) EXPECT_FALSE(matches(wire)) << c.rule << " " << wire;
  }

  // Giving the option again adds a rule and does not replace the one before, even when, as here,
  // both rules would match a call from 5550001.
  const ParseOutcome two =
      parseCommandLine(commandTable(), {"relay", "--listen", "1811", "--replace-reply",
                                        "call 5550001 => END", "--replace-reply", "call => BUSY"});
  ASSERT_TRUE(two.invocation) << two.error;
  EXPECT_EQ(two.invocation->relay.faults.replaceReplies.size(), 2U);

  // A missing request is reported like a missing arrow. Faults inside one half say which half they
  // are in, and words that only serve can act on are refused by name, not as unknown words.
  const std::pair<std::string, std::string> refused[] = {
      {"call 5550001", "give REQUEST => REPLY"},
      {"=> END", "give REQUEST => REPLY"},
      {"hello => END", "unknown request 'hello'"},
      {"any 1 => END", "any takes nothing after it"},
      {"cnx 1 2 => END", "the request: unexpected '2'"},
      {"call => raw S0\\q", "the reply: raw:"},
      {"call => silent", "silent is serve's alone"},
      {"call => half-close", "half-close is serve's alone"},
  };
  for (const auto& [rule, error] : refused) {
    const ParseOutcome outcome =
        parseCommandLine(commandTable(), {"relay", "--listen", "1811", "--replace-reply", rule});
    EXPECT_FALSE(outcome.invocation) << rule;
    EXPECT_NE(outcome.error.find(error), std::string::npos) << rule << ": " << outcome.error;
  }
}

TEST(OptionTable, RefusalsSayWhichCommandsTakeTheOption) {
  // These messages are compared whole, so a change to a command's wording or to an option's set of
  // commands has to be made here too. The first row puts the option before the command, which must
  // not change the refusal. For encode the message names --raw and --json together although only
  // --json was given; for conform it names --raw alone.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--junit", "r.xml", "decode", "S0I10I10"},
       "--junit is for requests, scripts, serve and conform"},
      {{"cnx", "--cases", "wire"}, "--cases is for conform only"},
      {{"conform", "--no-reconnect"}, "--no-reconnect is for requests, scripts and load"},
      {{"conform", "--timeout", "3"}, "--timeout is for requests, scripts, load and serve"},
      {{"script", "s.txt", "--expect", "BUSY"},
       "--expect is for requests only (a script gives them after =>)"},
      {{"encode", "CNX RQ", "1", "--json"},
       "encode: --raw and --json do not apply (encode prints only the wire text)"},
      {{"conform", "--raw"}, "conform: --raw does not apply (conform prints a table of cases)"},
  };
  for (const auto& [args, error] : cases) {
    const ParseOutcome outcome = parseCommandLine(commandTable(), args);
    EXPECT_FALSE(outcome.invocation);
    EXPECT_EQ(outcome.error, error);
  }
}

TEST(OptionTable, UsageLineAndHelpNameEveryCommandAndOption) {
  const std::string usage = usageLine(commandTable());
  const std::string help = helpText();
  for (const CommandRow& command : commandTable()) {
    // A command's name may be empty, in which case no blank is put before its words.
    const std::string form = std::string(command.name) + (*command.name ? " " : "") + command.words;
    EXPECT_NE(usage.find(form), std::string::npos) << form << " in " << usage;
    EXPECT_NE(help.find(form), std::string::npos) << form;
  }
  for (const OptionRow& option : optionTable()) {
    // The line break and the two blanks tie the match to the start of a row, so a mention of the
    // option in running text does not count.
    EXPECT_NE(help.find(std::string("\n  ") + option.name), std::string::npos) << option.name;
  }
}

// Words fill a line up to the 80th column; the next starts at the indent. A
// word longer than a line is kept whole, alone on its line.
TEST(OptionTable, WrapWordsBreaksBeforeTheEightyFirstColumn) {
  const std::string x75(75, 'x'), y90(90, 'y');
  // start is the column already reached on the first line, and indent is the number of blanks that
  // open each later line.
  struct Row {
    std::vector<std::string> words;
    std::size_t start, indent;
    std::string want;
  };
  // An empty list still ends its line. In the second row a and b fit on from column 10. In the
  // last, the 90 characters pass the limit wherever they stand, so they get a line of their own,
  // and b must start a fresh one behind them.
  const std::vector<Row> rows = {
      {{}, 0, 4, "\n"},
      {{"a", "b"}, 10, 4, "a b\n"},
      {{x75, "four", "five"}, 0, 2, x75 + " four\n  five\n"},  // 80 columns exactly, then 85
      {{"a", x75}, 5, 6, "a\n      " + x75 + "\n"},            // from column 5: 5 + 77 > 80
      {{"a", y90, "b"}, 0, 3, "a\n   " + y90 + "\n   b\n"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(wrapWords(row.words, row.start, row.indent), row.want) << row.want;
  }
}

// The lines of `text`, without their ends.
std::vector<std::string> linesOf(const std::string& text) {
  const std::vector<std::string_view> views = splitLines(text);
  // A view owns no characters, so each is copied into a string and the result stays valid after
  // text is gone.
  return {views.begin(), views.end()};
}

// The whole text, then each command's part.
std::vector<std::pair<std::string, std::string>> everyHelp() {
  // The first of each pair is only a label for failure messages; the second is the text under
  // test.
  std::vector<std::pair<std::string, std::string>> texts = {{"--help", helpText()}};
  for (const CommandRow& command : commandTable()) {
    texts.emplace_back(helpWord(command) + " --help", helpText(command.mode));
  }
  return texts;
}

// The line of `text` that is `option`'s row, or "" when it has none.
std::string rowOf(const std::string& text, const OptionRow& option) {
  const std::string left =
      std::string("  ") + option.name + (option.value ? std::string(" ") + option.value : "");
  for (const std::string& line : linesOf(text)) {
    // The blank after the name and value keeps a longer name with the same beginning from
    // matching. A line that ends right there, with no help beside it, is caught by the second
    // comparison. A line shorter than the prefix is simply unequal.
    if (line.compare(0, left.size() + 1, left + " ") == 0 || line == left) return line;
  }
  return "";
}

TEST(OptionTable, HelpFitsEightyColumns) {
  for (const auto& [asked, text] : everyHelp()) {
    for (const std::string& line : linesOf(text)) {
      // The size is in bytes, which equals columns only while the help is plain ASCII; a character
      // of several bytes would count more than once.
      EXPECT_LE(line.size(), 80U) << asked << ": " << line;
    }
  }
}

// An option's row is one line: its whole help beside it, none carried over
// to the next line.
TEST(OptionTable, EveryOptionRowIsOneLine) {
  for (const auto& [asked, text] : everyHelp()) {
    for (const OptionRow& option : optionTable()) {
      const std::string row = rowOf(text, option);
      // No row means that this text does not list the option, which is no failure here: the test
      // of each command's help checks which rows belong.
      if (row.empty()) continue;
      SCOPED_TRACE(asked + ": " + option.name);
      EXPECT_LE(row.size(), 80U) << row;
      // Without this stop a row shorter than its help would make the subtraction below wrap round
      // to a huge position, and substr would throw.
      ASSERT_GE(row.size(), option.help.size()) << row;
      // The row must end with the complete help, so words carried over to the next line would be
      // missed here.
      EXPECT_EQ(row.substr(row.size() - option.help.size()), option.help) << row;
    }
  }
}

// handset COMMAND --help: the command's usage, every option it takes and no
// other, an example and its exit statuses; short enough to read at once.
TEST(OptionTable, CommandHelpHoldsThatCommandAlone) {
  for (const CommandRow& command : commandTable()) {
    SCOPED_TRACE(command.called);
    const std::string text = helpText(command.mode);
    const std::vector<std::string> lines = linesOf(text);
    ASSERT_FALSE(lines.empty());
    const std::string usage = "usage: handset ";
    EXPECT_EQ(lines.front().compare(0, usage.size(), usage), 0) << lines.front();
    EXPECT_NE(text.find(command.help), std::string::npos);
    EXPECT_NE(text.find("\nExample"), std::string::npos);
    EXPECT_NE(text.find("\nExit status: "), std::string::npos);
    for (const OptionRow& option : optionTable()) {
      const bool taken = (option.commands & commandBit(command.mode)) != 0;
      // Comparing the two as equal catches both mistakes, an option that is taken but not listed
      // and one that is listed but not taken. The options that end the parse are held to their
      // bits here as well.
      EXPECT_EQ(!rowOf(text, option).empty(), taken) << option.name;
    }
    // The other commands' own parts stay out.
    for (const CommandRow& other : commandTable()) {
      // Rows are told apart by address, so commandTable() must hand out the same table on each
      // call. With a copy, the command would count as one of the others and its own help would
      // fail the check below.
      if (&other == &command) continue;
      EXPECT_EQ(text.find(other.help), std::string::npos) << other.called;
    }
    // These two parts have a limit of 59 lines, so a long addition to either has to make room for
    // itself.
    if (command.mode == Mode::kServe || command.mode == Mode::kRelay) {
      EXPECT_LT(lines.size(), 60U);
    }
  }
}

// The whole text names every command's part and where to find it alone.
TEST(OptionTable, WholeHelpHasEveryCommandInShortAndPointsToTheirParts) {
  const std::string text = helpText();
  for (const CommandRow& command : commandTable()) {
    EXPECT_NE(text.find(command.help), std::string::npos) << command.called;
    // A command without details is passed over because an empty string is found at position 0 of
    // any text, which would fail the check.
    if (!command.details.empty()) {
      EXPECT_EQ(text.find(command.details), std::string::npos) << command.called;
    }
  }
  EXPECT_NE(text.find("handset COMMAND --help"), std::string::npos);
}

}  // namespace
}  // namespace basestation

// The command and option tables: what the parser refuses, the usage line and
// --help all come from them, so a row added shows up everywhere at once.
#include "tools/handset/cli/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/handset/commands/help.h"

namespace basestation {
namespace {

// A command line that runs `command` with nothing else wrong.
std::vector<std::string> lineFor(const CommandRow& command) {
  switch (command.mode) {
    case Mode::kExchange:
      return {"cnx"};
    case Mode::kScript:
      return {"script", "session.txt"};
    case Mode::kServe:
      return {"serve", "station.txt"};
    case Mode::kDecode:
      return {"decode", "S0I10I10"};
    case Mode::kEncode:
      return {"encode", "CNX RQ", "1"};
    default:
      return {command.name};
  }
}

// A value each option takes as good.
std::string goodValue(const OptionRow& option) {
  const std::string name = option.name;
  if (name == "--host") return "station.lan";
  if (name == "--port" || name == "--clients" || name == "--calls" || name == "--listen") {
    return "2";
  }
  if (name == "--timeout") return "1.5";
  if (name == "--expect") return "CNX OK";
  if (name == "--number") return "5550002";
  return "x";
}

TEST(OptionTable, EachOptionIsTakenByItsCommandsAndRefusedByTheOthersNamingThem) {
  for (const OptionRow& option : optionTable()) {
    if (option.apply == nullptr) continue;  // --help and --version end the parse
    for (const CommandRow& command : commandTable()) {
      SCOPED_TRACE(std::string(option.name) + " with " + command.called);
      std::vector<std::string> args = lineFor(command);
      args.push_back(option.name);
      if (option.value != nullptr) args.push_back(goodValue(option));
      const ParseOutcome outcome = parseCommandLine(args);
      if ((option.commands & commandBit(command.mode)) != 0) {
        ASSERT_TRUE(outcome.invocation) << outcome.error;
        EXPECT_EQ(outcome.invocation->mode, command.mode);
      } else {
        ASSERT_FALSE(outcome.invocation);
        EXPECT_NE(outcome.error.find(option.name), std::string::npos) << outcome.error;
        EXPECT_NE(outcome.error.find(option.output ? command.prints : commandsTaking(option)),
                  std::string::npos)
            << outcome.error;
      }
    }
  }
}

TEST(OptionTable, RefusalsSayWhichCommandsTakeTheOption) {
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
    const ParseOutcome outcome = parseCommandLine(args);
    EXPECT_FALSE(outcome.invocation);
    EXPECT_EQ(outcome.error, error);
  }
}

TEST(OptionTable, UsageLineAndHelpNameEveryCommandAndOption) {
  const std::string usage = usageLine();
  const std::string help = helpText();
  for (const CommandRow& command : commandTable()) {
    const std::string form = std::string(command.name) + (*command.name ? " " : "") + command.words;
    EXPECT_NE(usage.find(form), std::string::npos) << form << " in " << usage;
    EXPECT_NE(help.find(form), std::string::npos) << form;
  }
  for (const OptionRow& option : optionTable()) {
    EXPECT_NE(help.find(std::string("\n  ") + option.name), std::string::npos) << option.name;
  }
}

}  // namespace
}  // namespace basestation

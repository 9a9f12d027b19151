#include "tools/handset/commands/help.h"

#include <vector>

#include "protocol/station_constants.h"
#include "tools/handset/cli/options.h"
#include "tools/handset/commands/commands.h"
#include "tools/handset/output/output.h"
#include "tools/handset/station_suite/case.h"

namespace basestation {

namespace {

const char kReference[] =
    "Every option, exit status, JSON key and note: docs/reference.md, man handset.\n";

bool takes(const OptionRow& option, const CommandRow& command) {
  return (option.commands & commandBit(command.mode)) != 0;
}

// The options a command's part of --help lists first: those it alone takes.
bool ownedBy(const OptionRow& option, const CommandRow& command) {
  return option.commands == commandBit(command.mode);
}

bool general(const OptionRow& option) {
  return (option.commands & (option.commands - 1)) != 0 || option.commands == 0;
}

std::string optionLeft(const OptionRow& option) {
  return option.value == nullptr ? option.name : std::string(option.name) + " " + option.value;
}

// The shared options `command` takes, in table order.
std::vector<const OptionRow*> sharedOptions(const CommandRow& command) {
  std::vector<const OptionRow*> shared;
  for (const OptionRow& option : optionTable()) {
    if (general(option) && takes(option, command)) shared.push_back(&option);
  }
  return shared;
}

// "handset [OPTIONS] load ...": the shared options it takes, as [OPTIONS]
// when there are several, then its words and the options it alone takes.
std::string synopsis(const CommandRow& command) {
  const std::vector<const OptionRow*> shared = sharedOptions(command);
  std::string line = "handset";
  if (shared.size() > 2) {
    line += " [OPTIONS]";
  } else {
    for (const OptionRow* option : shared) line += " [" + optionLeft(*option) + "]";
  }
  if (*command.name != '\0') line += std::string(" ") + command.name;
  if (*command.words != '\0') line += std::string(" ") + command.words;
  const std::string words = command.words;
  for (const OptionRow& option : optionTable()) {
    if (ownedBy(option, command) && words.find(option.name) == std::string::npos) {
      line += " [" + optionLeft(option) + "]";
    }
  }
  return line;
}

// `line`, which starts at column `start`, broken before a word that would
// pass the 80th column, the rest indented by `indent`.
std::string wrapped(const std::string& line, std::size_t start, std::size_t indent) {
  std::vector<std::string> words;
  std::size_t at = 0;
  while (at < line.size()) {
    // A bracketed option stays on one line.
    std::size_t end = at;
    int depth = 0;
    while (end < line.size() && (line[end] != ' ' || depth > 0)) {
      depth += line[end] == '[' ? 1 : line[end] == ']' ? -1 : 0;
      ++end;
    }
    words.push_back(line.substr(at, end - at));
    at = end + 1;
  }
  return wrapWords(words, start, indent);
}

// "usage: handset ...", or the same indented under it when not `first`.
std::string usageOf(const CommandRow& command, bool first) {
  const std::string lead = "usage: ";
  const std::size_t indent = lead.size() + std::string("handset ").size();
  return (first ? lead : std::string(lead.size(), ' ')) +
         wrapped(synopsis(command), lead.size(), indent);
}

std::string ownRows(const CommandRow& command) {
  std::string rows;
  for (const OptionRow& option : optionTable()) {
    if (ownedBy(option, command)) rows += helpRow(optionLeft(option), option.help);
  }
  return rows;
}

// `handset COMMAND --help`: the command's usage, what it is, every option it
// takes, its details, examples and exit statuses.
std::string commandHelp(const CommandRow& command) {
  std::string rows = ownRows(command);
  for (const OptionRow* option : sharedOptions(command)) {
    rows += helpRow(optionLeft(*option), option->help);
  }
  std::string text = usageOf(command, true) + '\n' + command.help;
  if (!rows.empty()) text += "\nOptions:\n" + rows;
  if (!command.details.empty()) text += '\n' + command.details;
  // The verdicts are conform's own words, kept beside the code that gives them.
  if (command.mode == Mode::kConform) text += verdictHelpText();
  const bool one = command.examples.find('\n') + 1 == command.examples.size();
  return text + (one ? "\nExample:\n" : "\nExamples:\n") + command.examples + '\n' +
         command.status + '\n' + kReference;
}

// The whole text: every command's usage and its short part, then the shared
// options once.
std::string wholeHelp() {
  std::string text = kMessagePrefix + std::string("talks to a base station on TCP port ") +
                     std::to_string(STATION_PORT) + " in its own wire protocol.\n\n";
  for (const CommandRow& command : commandTable()) {
    text += usageOf(command, &command == &commandTable().front());
  }
  for (const CommandRow& command : commandTable()) {
    text += '\n' + command.help + ownRows(command);
    // The usage line hides them behind [OPTIONS]: name them here.
    const std::vector<const OptionRow*> shared = sharedOptions(command);
    if (shared.size() > 2) {
      std::vector<std::string> names = {"  also:"};
      for (const OptionRow* option : shared) names.emplace_back(option->name);
      text += wrapWords(names, 0, 8);
    }
  }
  text += "\nShared options:\n";
  for (const OptionRow& option : optionTable()) {
    if (general(option)) text += helpRow(optionLeft(option), option.help);
  }
  return text + "\nExamples:\n  handset --json call " + ACCEPTED_NUMBER +
         " cnx | jq -r '.name + \" \" + (.seconds | tostring)'\n"
         "  handset --json decode 'X6CNX OKI10I46976'     # {... \"notes\":[\"kind\"]}\n"
         "  handset script session.txt --junit report.xml  # for a CI server\n"
         "  handset script session.txt --html report.html  # a page to read\n"
         "  handset --no-reconnect cnx                     # a station that never restarts\n"
         "\n"
         "Exit status: 0 every reply received (and as expected); 1 the station refused,\n"
         "closed or did not answer in time, a reply differed from the expected one, a\n"
         "decoded text was malformed, or output could not be written; 2 bad usage;\n"
         "3 conform could not judge the station; 130 interrupted (Ctrl-C); 143 conform or\n"
         "serve stopped by SIGTERM. Ctrl-C or SIGTERM ends relay as any end does: 0\n"
         "without notes, 1 with.\n"
         "\n"
         "handset COMMAND --help prints one command's part: its options, details,\n"
         "examples and exit statuses (the requests: handset requests --help).\n" +
         kReference;
}

}  // namespace

std::string helpText(Mode topic) {
  return topic == Mode::kHelp ? wholeHelp() : commandHelp(commandRow(commandTable(), topic));
}

}  // namespace basestation

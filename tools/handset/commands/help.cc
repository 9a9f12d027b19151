#include "tools/handset/commands/help.h"

#include <map>
#include <tuple>

#include "protocol/station_constants.h"
#include "tools/handset/cli/options.h"
#include "tools/handset/conform/case_result.h"
#include "tools/handset/output/output.h"

namespace basestation {

namespace {

// The options a command's part of --help lists: those it alone takes.
bool ownedBy(const OptionRow& option, const CommandRow& command) {
  return option.commands == commandBit(command.mode);
}

bool general(const OptionRow& option) {
  return (option.commands & (option.commands - 1)) != 0 || option.commands == 0;
}

std::string optionLeft(const OptionRow& option) {
  return option.value == nullptr ? option.name : std::string(option.name) + " " + option.value;
}

// "handset [OPTIONS] load ...": the shared options it takes, as [OPTIONS]
// when there are several, then its words and the options it alone takes.
std::string synopsis(const CommandRow& command) {
  std::vector<const OptionRow*> shared;
  for (const OptionRow& option : optionTable()) {
    if (general(option) && (option.commands & commandBit(command.mode)) != 0) {
      shared.push_back(&option);
    }
  }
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

}  // namespace

std::string helpText() {
  std::string text = kMessagePrefix + std::string("talks to a base station on TCP port ") +
                     std::to_string(STATION_PORT) + " in its own wire protocol.\n\n";
  // Each form after "usage: ", its own lines under the word after "handset".
  const std::string lead = "usage: ";
  const std::size_t indent = lead.size() + std::string("handset ").size();
  for (const CommandRow& command : commandTable()) {
    text += (&command == &commandTable().front() ? lead : std::string(lead.size(), ' ')) +
            wrapped(synopsis(command), lead.size(), indent);
  }
  for (const CommandRow& command : commandTable()) {
    text += '\n' + command.help;
    for (const OptionRow& option : optionTable()) {
      if (ownedBy(option, command)) text += helpRow(optionLeft(option), option.help);
    }
    text += command.helpEnd;
  }
  // Most options go with the same commands: the header names those, and
  // each other option names its own.
  std::map<CommandSet, int> sets;
  for (const OptionRow& option : optionTable()) {
    if (general(option) && option.commands != 0) ++sets[option.commands];
  }
  CommandSet usual = 0;
  int most = 0;
  for (const auto& [set, count] : sets) {
    if (count > most) std::tie(usual, most) = std::tie(set, count);
  }
  OptionRow usualRow{};
  usualRow.commands = usual;
  text += "\nOptions (for " + commandsTaking(usualRow) + " where no others are named):\n";
  for (const OptionRow& option : optionTable()) {
    if (!general(option)) continue;
    std::string help = option.help;
    if (option.commands != 0 && option.commands != usual) {
      help = commandsTaking(option) + ": " + help;
    }
    text += helpRow(optionLeft(option), help);
  }
  return text + "\n  handset --json call " + ACCEPTED_NUMBER +
         " cnx | jq -r '.name + \" \" + (.seconds | tostring)'\n"
         "  handset --json decode 'X6CNX OKI10I46976'     # {... \"notes\":[\"kind\"]}\n"
         "  handset script session.txt --junit report.xml  # for a CI server\n"
         "  handset script session.txt --html report.html  # a page to read\n"
         "  handset --no-reconnect cnx                     # a station that never restarts\n"
         "\n"
         "Exit status: 0 every reply received (and as expected); 1 the station refused,\n"
         "closed or did not answer in time, a reply differed from the expected one, a\n"
         "decoded text was malformed, or output could not be written; 2 bad usage;\n"
         "130 interrupted (Ctrl-C); 143 conform or serve stopped by SIGTERM.\n"
         "\n" +
         verdictHelpText();
}

}  // namespace basestation

// The handset's commands and options, each one row: the parser, the usage
// line, --help and the errors about an option given to the wrong command all
// read these tables. A new option is one row in options.cc (its handling
// beside it); a new command is one row in commands/command_table.cc, which
// names its run function, and its file commands/NAME.cc.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/handset/cli/command_line.h"
#include "tools/handset/cli/request_grammar.h"

namespace basestation {

// A set of commands, one bit each (commandBit).
using CommandSet = unsigned;

constexpr CommandSet commandBit(Mode mode) {
  return 1u << static_cast<unsigned>(mode);
}

struct OptionRow;

// An --expect and where it stood among the positional words.
struct PlacedExpect {
  std::size_t position;  // how many positional words came before it
  std::string text;
};

// The command line as read so far, for the options to write into.
struct ArgsRead {
  Invocation invocation;
  std::vector<std::string> words;  // the positional words
  std::vector<PlacedExpect> expects;
  std::vector<const OptionRow*> given;  // the options given, in order
};

struct CommandRow;

// What reads a command's words: those after its name, with the command line
// as read so far.
struct CommandWords {
  const CommandTable& commands;
  WordReader& in;
  const CommandRow& command;
  const ArgsRead& line;
  bool inputIsTerminal;  // whether a bare `decode` may read standard input
};

// Reads the words into `invocation`; false with the reason in `error`.
using ReadWords = bool (*)(CommandWords& words, Invocation& invocation, std::string& error);

// The readers the command rows name.
bool readRequestWords(CommandWords& words, Invocation& invocation, std::string& error);
bool readScriptWords(CommandWords& words, Invocation& invocation, std::string& error);
bool readDecodeWords(CommandWords& words, Invocation& invocation, std::string& error);
bool readEncodeWords(CommandWords& words, Invocation& invocation, std::string& error);
bool readNoWords(CommandWords& words, Invocation& invocation, std::string& error);
bool readRelayWords(CommandWords& words, Invocation& invocation, std::string& error);

using RunCommand = int (*)(const Invocation& invocation, std::FILE* in, std::FILE* out,
                           std::FILE* err);

struct CommandRow {
  Mode mode;
  const char* name;    // the word that selects it; "" for requests, which need none
  const char* called;  // how errors name it: "requests", "scripts", "load"
  const char* words;   // what follows its name, as the usage shows it
  const char* prints;  // why the output options it refuses do not apply; "" if it takes them all
  // Its part of --help, each text whole lines. `help` says what it is, in
  // short, before its options, in `handset --help` too; the rest only
  // `handset COMMAND --help` prints.
  std::string help;
  std::string details;   // after its options; may be empty
  std::string examples;  // command lines, each indented by two blanks
  std::string status;    // its exit statuses
  ReadWords read;        // reads its words into the invocation
  // Runs it and returns the exit status; `in` is standard input, which most
  // commands never read.
  RunCommand run;
};

struct OptionRow {
  const char* name;   // "--host"
  const char* value;  // what it takes, as --help names it ("HOST"); nullptr for a switch
  CommandSet commands;
  // It chooses what is printed (--raw, --json): a command that refuses it
  // says why from its `prints`.
  bool output;
  std::string help;       // one line beside the option in --help; details go to the docs
  const char* elsewhere;  // added to the refusal by other commands, or nullptr
  // Applies the option; false with the reason in `error`. nullptr: the
  // option never reaches a command (--help, --version).
  bool (*apply)(const std::string& value, ArgsRead& line, std::string& error);
};

// Every option, in the order --help shows them.
const std::vector<OptionRow>& optionTable();

// The row named `name`, or nullptr.
const CommandRow* findCommand(const CommandTable& commands, const std::string& name);
const CommandRow& commandRow(const CommandTable& commands, Mode mode);
const OptionRow* findOption(const std::string& name);

// The commands that take `option`, as errors and --help name them:
// "requests and scripts".
std::string commandsTaking(const CommandTable& commands, const OptionRow& option);

// Why `option` is refused by `command` (which does not take it).
std::string refusal(const CommandTable& commands, const OptionRow& option,
                    const CommandRow& command);

// `words` on lines of at most 80 columns, a blank between two on a line: the
// first line starts at column `start`, each further one at `indent`.
std::string wrapWords(const std::vector<std::string>& words, std::size_t start, std::size_t indent);

// One row of --help: "  LEFT" and, from a fixed column, `text` wrapped. An
// option's help fits that column on one line.
std::string helpRow(const std::string& left, const std::string& text);

// The word that asks for `command`'s part of --help: its name, or what
// errors call it for requests, which have no name.
std::string helpWord(const CommandRow& command);

// The one line naming every command form, shown with every usage error.
std::string usageLine(const CommandTable& commands);

}  // namespace basestation

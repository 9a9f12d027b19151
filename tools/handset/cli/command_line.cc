/*
 * Turns the words of a command line into an Invocation, or into one error message when they make
 * no sense. parseCommandLine() runs the steps in order: help and version first, then the options
 * are split from the positional words and applied, then the command is chosen and its options
 * checked, and last the rest goes to the reader function in that command's table row. The readers
 * here share one shape: they fill the Invocation, or set the error and return false. An --expect
 * is noted by its place among the words and tied to its request once the requests are read.
 */
#include "tools/handset/cli/command_line.h"

#include "console/terminal.h"
#include "protocol/message.h"
#include "tools/handset/cli/options.h"
#include "tools/handset/cli/request_grammar.h"
#include "tools/handset/wire/wire_text.h"

namespace basestation {

namespace {

// Words [begin, end) as a script line would give them: blanks between, a
// word that holds a blank or is empty in quotes.
std::string typedWords(const std::vector<std::string>& words, std::size_t begin, std::size_t end) {
  std::string typed;
  for (std::size_t i = begin; i < end; ++i) {
    const std::string& word = words[i];
    const bool quote = word.empty() || word.find_first_of(" \t") != std::string::npos;
    // A word holding ' is put in " instead, so it's me keeps its apostrophe inside double quotes,
    // while an empty word comes out as ''.
    const char mark = word.find('\'') == std::string::npos ? '\'' : '"';
    typed += (i == begin ? "" : " ") + (quote ? mark + word + mark : word);
  }
  return typed;
}

// Separates options (anywhere, up to "--") from positional words, applies
// them, and notes their rows.
bool readOptions(const std::vector<std::string>& args, ArgsRead& line, std::string& error) {
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-" is a word, not an option, which is how decode and the script reader receive it.
    // Past "--" every arg is a word, a second "--" included.
    if (optionsEnded || arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
      line.words.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    const std::size_t equals = arg.find('=');
    const std::string name = arg.substr(0, equals);
    const OptionRow* option = findOption(name);
    if (option == nullptr) {
      error = "unknown option " + name;
      return false;
    }
    std::optional<std::string> value;
    // Being optional keeps "--name=", an empty value, apart from "--name", which takes the next
    // arg if the option needs a value.
    if (equals != std::string::npos) value = arg.substr(equals + 1);
    if (option->value == nullptr && value) {
      error = name + " takes no value";
      return false;
    }
    if (option->value != nullptr && !value) {
      if (i + 1 == args.size()) {
        error = name + " needs a value";
        return false;
      }
      // Takes the next arg whatever it looks like, "--" included, and steps over it so that it is
      // not read again as a word.
      value = args[++i];
    }
    // line.words now holds just the words to the left of this option. An option without an apply
    // is noted in `given` and nothing more.
    if (option->apply != nullptr && !option->apply(value.value_or(""), line, error)) return false;
    line.given.push_back(option);
  }
  return true;
}

// Reads the request chain; each --expect belongs to the request whose words
// end right where it stands.
bool readRequests(const CommandTable& commands, const ArgsRead& split, Invocation& invocation,
                  std::string& error) {
  WordReader in(split.words);
  std::vector<std::size_t> ends;  // where each request's words end
  std::size_t begin = 0;          // where the request read last began
  while (!in.atEnd()) {
    const std::string& word = in.peek();
    // readCommandName() hands over any first word it does not know, so a mistyped command is
    // reported here and not there.
    if (findRequestWord(word) == nullptr) {
      if (findCommand(commands, word) != nullptr) {
        error = word + " cannot follow requests on one command line";
      } else if (invocation.requests.empty()) {
        error = "unknown command " + quoted(word);
      } else {
        error = "unexpected " + quoted(word) + " after the request " +
                quoted(invocation.requests.back().words) + " (" +
                findRequestWord(split.words[begin])->syntax + "); a request starts with " +
                requestWordChoice();
      }
      return false;
    }
    // Moved on only once the word has proved to start a request, so the message above can look up
    // the last request's syntax by split.words[begin] without a null check.
    begin = in.position();
    std::optional<Request> request = readRequest(in, error);
    if (!request) return false;
    ends.push_back(in.position());
    request->words = typedWords(split.words, begin, in.position());
    invocation.requests.push_back(std::move(*request));
  }
  // Matched after the loop, when all ends are known. With requests of 2 and 3 words the ends are 2
  // and 5: an --expect placed at 2 goes to the first, one at 3 falls inside the second and is
  // refused.
  for (const PlacedExpect& placed : split.expects) {
    std::size_t index = 0;
    while (index < ends.size() && ends[index] != placed.position) ++index;
    if (index == ends.size()) {
      error = "--expect " + quoted(placed.text) + " must come right after a request's words";
      return false;
    }
    Request& request = invocation.requests[index];
    if (request.expected) {
      error = "two --expect for " + request.label;
      return false;
    }
    std::optional<ExpectedReply> expected = parseExpectedReply(placed.text, error);
    if (!expected) {
      error = "--expect: " + error;
      return false;
    }
    request.expected = std::move(*expected);
  }
  return true;
}

// Whose part of --help `args` ask for: the command its first positional
// word names (requests: "requests" or a request word), else the whole text.
// Option values are skipped as the parser would take them.
Mode helpTopic(const CommandTable& commands, const std::vector<std::string>& args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") break;
    if (arg == "-h") continue;
    if (arg.size() >= 2 && arg.compare(0, 2, "--") == 0) {
      const OptionRow* option = findOption(arg);
      // A value that looks like a command must not choose the topic. Unknown options are passed
      // over, because help is given despite mistakes.
      if (option != nullptr && option->value != nullptr) ++i;
      continue;
    }
    for (const CommandRow& command : commands) {
      if (arg == helpWord(command)) return command.mode;
    }
    return findRequestWord(arg) != nullptr ? Mode::kRequests : Mode::kHelp;
  }
  return Mode::kHelp;
}

// --help, -h or --version anywhere before "--": they win over anything else
// on the line, mistakes included.
std::optional<Invocation> helpOrVersion(const CommandTable& commands,
                                        const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    if (arg == "--") break;
    if (arg == "--help" || arg == "-h" || arg == "--version") {
      Invocation invocation;
      // The first of the three on the line decides: "--version --help" shows the version.
      invocation.mode = arg == "--version" ? Mode::kVersion : Mode::kHelp;
      if (arg != "--version") invocation.helpFor = helpTopic(commands, args);
      return invocation;
    }
  }
  return std::nullopt;
}

// The command the first word names, taken; the requests when it names none.
const CommandRow* readCommandName(const CommandTable& commands, WordReader& in,
                                  std::string& error) {
  if (in.atEnd()) {
    error = "no command given";
    return nullptr;
  }
  const CommandRow* named = findCommand(commands, in.peek());
  // The word is left in place, since it may be the first word of a request; readRequests() decides
  // whether it is.
  if (named == nullptr) return &commandRow(commands, Mode::kRequests);
  in.take();
  return named;
}

// Every option given is one `command` takes.
bool optionsTaken(const CommandTable& commands, const ArgsRead& line, const CommandRow& command,
                  std::string& error) {
  for (const OptionRow* option : line.given) {
    // option->commands is a set of bits, one for each command that takes the option. The check has
    // to wait until now, since options may stand before the command's name.
    if ((option->commands & commandBit(command.mode)) == 0) {
      error = refusal(commands, *option, command);
      return false;
    }
  }
  return true;
}

}  // namespace

bool showProgress(const Options& options, std::FILE* err) {
  // Left to itself, progress is shown only when `err` is a terminal, which keeps it out of logs
  // and pipes.
  if (options.progress == Progress::kAuto) return isTerminal(err);
  return options.progress == Progress::kOn;
}

bool readRequestWords(CommandWords& words, Invocation& invocation, std::string& error) {
  // Starts again at the first word with a reader of its own, so that the positions it meets count
  // the same words as those noted for --expect.
  return readRequests(words.commands, words.line, invocation, error);
}

bool readDecodeWords(CommandWords& words, Invocation& invocation, std::string& error) {
  WordReader& in = words.in;
  if (!in.atEnd() && in.peek() == "-") {
    in.take();
    if (!in.atEnd()) {
      error = "decode: '-' reads every text from standard input; give no other text";
      return false;
    }
    invocation.decodeInput = true;
  } else if (in.atEnd()) {
    // With no words, piped input is read as if "-" had been given; on a terminal that would look
    // like a hang, so it is an error.
    if (words.inputIsTerminal) {
      error = "decode: TEXT is missing (or '-' to read texts from standard input)";
      return false;
    }
    invocation.decodeInput = true;
  }
  // Makes no turn when standard input is to be read, since the words are used up by then; texts
  // and decodeInput do not come together.
  while (!in.atEnd()) {
    std::optional<std::string> bytes = unescape(in.take(), error);
    if (!bytes) {
      error = "decode: " + error;
      return false;
    }
    invocation.texts.push_back(*bytes);
  }
  return true;
}

bool readEncodeWords(CommandWords& words, Invocation& invocation, std::string& error) {
  const std::optional<Message> message = readMessageFields(words.in, "encode", error);
  if (!message) return false;
  if (!words.in.atEnd()) {
    error = "encode: unexpected " + quoted(words.in.peek()) + " (encode takes one message)";
    return false;
  }
  invocation.requests.push_back(requestFor(*message));
  return true;
}

bool readNoWords(CommandWords& words, Invocation&, std::string& error) {
  if (words.in.atEnd()) return true;
  const std::string name = words.command.name;
  error = name + ": unexpected " + quoted(words.in.peek()) + " (" + name + " takes only options)";
  return false;
}

bool readRelayWords(CommandWords& words, Invocation& invocation, std::string& error) {
  if (!readNoWords(words, invocation, error)) return false;
  // The port comes from an option: options were applied to this same invocation before the
  // command's words were read.
  if (invocation.listen.port) return true;
  error = "relay: --listen [HOST:]PORT is missing (where the client under test connects)";
  return false;
}

// The script to play: a file, or - for standard input.
bool readScriptWords(CommandWords& words, Invocation& invocation, std::string& error) {
  const std::string name = words.command.name;
  const std::string what = name + ": " + words.command.words;
  const std::string* path = words.in.require(what, error);
  if (path == nullptr) return false;
  if (!words.in.atEnd()) {
    error = name + ": unexpected " + quoted(words.in.peek()) + " (" + name + " takes one " +
            words.command.words + ", or - for input)";
    return false;
  }
  // Just the path is kept: "-" is stored like a file name, and the script is not opened here.
  invocation.scriptPath = *path;
  return true;
}

ParseOutcome parseCommandLine(const CommandTable& commands, const std::vector<std::string>& args,
                              bool inputIsTerminal) {
  ParseOutcome outcome;
  outcome.invocation = helpOrVersion(commands, args);
  if (outcome.invocation) return outcome;
  ArgsRead line;
  if (!readOptions(args, line, outcome.error)) return outcome;
  WordReader in(line.words);
  const CommandRow* command = readCommandName(commands, in, outcome.error);
  if (command == nullptr || !optionsTaken(commands, line, *command, outcome.error)) return outcome;
  Invocation& invocation = line.invocation;
  invocation.mode = command->mode;
  CommandWords words{commands, in, *command, line, inputIsTerminal};
  if (!command->read(words, invocation, outcome.error)) return outcome;
  // Reached only when each step succeeded. After a failure above, outcome holds the error and no
  // invocation.
  outcome.invocation = std::move(invocation);
  return outcome;
}

}  // namespace basestation

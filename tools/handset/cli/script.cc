/*
 * Turns script text into requests, one line at a time. ScriptSource supplies the stream, readLine
 * takes a line of bounded length from it, and readScriptLine cuts that line into words and an
 * optional expected reply, then passes each part to its parser. Bad input comes back as a status
 * or an error text, not as an exception.
 */
#include "tools/handset/cli/script.h"

#include <cerrno>
#include <cstring>

#include "tools/handset/wire/wire_text.h"

namespace basestation {

namespace {

bool isBlank(char c) {
  return c == ' ' || c == '\t';
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

LineRead readLine(std::FILE* in, std::string& line, bool longComments) {
  line.clear();
  int c;
  while ((c = std::fgetc(in)) != EOF) {
    if (c == '\n') return LineRead::kLine;
    // Checked before the append: a line of exactly 1024 characters passes if its newline comes
    // next, and the 1025th character stops the read. That character is already consumed and is not
    // a newline, so skipping the rest cannot swallow the following line.
    if (line.size() == kMaxLineChars) {
      const std::string_view start = trimmed(line);
      if (!longComments || start.empty() || start.front() != '#') return LineRead::kTooLong;
      skipRestOfLine(in);
      return LineRead::kLine;
    }
    line += static_cast<char>(c);
  }
  // Input that ends without a newline still yields its last line.
  return line.empty() ? LineRead::kEnd : LineRead::kLine;
}

void skipRestOfLine(std::FILE* in) {
  int c;
  while ((c = std::fgetc(in)) != EOF && c != '\n') {
  }
}

std::string tooLongLine() {
  return "longer than " + std::to_string(kMaxLineChars) +
         " characters (no request or wire text is that long)";
}

std::string cannotRead(const std::string& name) {
  const std::string reason = std::strerror(errno);  // before the string work below
  return "cannot read " + name + ": " + reason;
}

// fromInput_ is declared first because the other two initializers read it.
ScriptSource::ScriptSource(const std::string& path, std::FILE* in)
    : fromInput_(path == "-"),
      name_(fromInput_ ? "(stdin)" : path),
      file_(fromInput_ ? in : std::fopen(path.c_str(), "rb")) {
  if (file_ == nullptr) openError_ = cannotRead(name_);
}

ScriptSource::~ScriptSource() {
  if (file_ != nullptr && !fromInput_) std::fclose(file_);
}

std::optional<SplitLine> splitScriptLine(std::string_view line, std::string& error) {
  SplitLine split;
  std::size_t at = 0;
  while (at < line.size()) {
    if (isBlank(line[at])) {
      ++at;
      continue;
    }
    // Tested only where a word starts, so a=>b and =>x stay ordinary words. In CALL 5 => BUSY 5 it
    // matches at 7, which gives requestChars 7 and expected "BUSY 5".
    if (line.compare(at, 2, "=>") == 0 && (at + 2 == line.size() || isBlank(line[at + 2]))) {
      split.expected = std::string(trimmed(line.substr(at + 2)));
      split.requestChars = at;
      return split;
    }
    std::string word;
    // Quoted parts join their neighbours: a'b c'd becomes ab cd, and '' alone gives an empty word.
    while (at < line.size() && !isBlank(line[at])) {
      const char c = line[at++];
      if (c != '\'' && c != '"') {
        word += c;
        continue;
      }
      const std::size_t close = line.find(c, at);
      if (close == std::string_view::npos) {
        error = std::string("unclosed ") + c + " quote";
        return std::nullopt;
      }
      word += line.substr(at, close - at);
      at = close + 1;
    }
    split.words.push_back(std::move(word));
  }
  split.requestChars = line.size();
  return split;
}

ScriptLine readScriptLine(std::string_view line) {
  ScriptLine result;
  // The CR goes first: isBlank does not count it, so trimming would stop there and keep the blanks
  // before it.
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  line = trimmed(line);
  if (line.empty() || line.front() == '#') return result;

  // Set ahead so that each early return below reports an error.
  result.kind = ScriptLineKind::kError;
  std::optional<SplitLine> split = splitScriptLine(line, result.error);
  if (!split) return result;
  if (split->words.empty()) {
    result.error = "=> with no request before it";
    return result;
  }
  const std::string& first = split->words.front();
  if (findRequestWord(first) == nullptr) {
    result.error =
        "unknown request " + quoted(first) + " (a line starts with " + requestWordChoice() + ")";
    return result;
  }
  WordReader in(split->words);
  std::optional<Request> request = readRequest(in, result.error);
  if (!request) return result;
  if (!in.atEnd()) {
    result.error = "unexpected " + quoted(in.peek()) + " after the request " + request->label +
                   " (one request a line; => before the expected reply)";
    return result;
  }
  // A bare => gives an empty string rather than nullopt, so the parser still judges it.
  if (split->expected) {
    std::optional<ExpectedReply> expected = parseExpectedReply(*split->expected, result.error);
    if (!expected) return result;
    request->expected = std::move(*expected);
  }
  request->words = std::string(trimmed(line.substr(0, split->requestChars)));
  result.request = std::move(*request);
  result.kind = ScriptLineKind::kRequest;
  result.error.clear();
  return result;
}

}  // namespace basestation

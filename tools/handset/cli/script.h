// The handset's scripts: one request a line in the words of the command
// line, optionally followed by " => " and the expected reply in the words of
// --expect. Blank lines and lines starting with '#' are skipped.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/handset/cli/request_grammar.h"

namespace basestation {

// No request line comes near this: a raw request of the longest size, every
// byte written \xHH, with an expected reply written the same way, takes under
// 700 characters. Longer lines (endless or binary input) are refused, so
// memory stays bounded.
constexpr std::size_t kMaxLineChars = 1024;

enum class LineRead { kLine, kEnd, kTooLong };

// Reads one line of `in` into `line`, without its line end. kTooLong, with
// the rest of the line left unread, once it runs past kMaxLineChars; kEnd at
// the end of input (or a read error: ferror tells). With `longComments`, a
// comment line (# after any blanks) of any length is a line: its first
// kMaxLineChars kept, the rest read and dropped.
LineRead readLine(std::FILE* in, std::string& line, bool longComments = false);

// Reads and drops the rest of the line, however long.
void skipRestOfLine(std::FILE* in);

// What a too-long line is told, after its line number.
std::string tooLongLine();

// "cannot read NAME: REASON", the reason errno holds: what a script that
// could not be opened or read is told.
std::string cannotRead(const std::string& name);

// A script named on the command line, open for reading: the file, or `in`
// for "-", named "(stdin)" in messages. A file it opened is closed with it.
class ScriptSource {
 public:
  ScriptSource(const std::string& path, std::FILE* in);
  ~ScriptSource();
  ScriptSource(const ScriptSource&) = delete;
  ScriptSource& operator=(const ScriptSource&) = delete;

  // nullptr when the file could not be opened; openError() tells why.
  std::FILE* file() const { return file_; }
  const std::string& name() const { return name_; }
  bool fromInput() const { return fromInput_; }
  const std::string& openError() const { return openError_; }

 private:
  bool fromInput_;
  std::string name_;
  std::FILE* file_;
  std::string openError_;
};

enum class ScriptLineKind { kNothing, kRequest, kError };

struct ScriptLine {
  ScriptLineKind kind = ScriptLineKind::kNothing;
  Request request;    // kRequest; request.expected holds what follows " => "
  std::string error;  // kError
};

// A line's words and, after an unquoted "=>" word, the rest of the line.
struct SplitLine {
  std::vector<std::string> words;
  std::optional<std::string> expected;
  std::size_t requestChars = 0;  // how much of the line the words take
};

// Blanks separate words; '...' and "..." keep blanks (and "=>") inside one
// word and are removed. Backslashes stay as written, for raw's escapes.
// nullopt with `error` for an unclosed quote.
std::optional<SplitLine> splitScriptLine(std::string_view line, std::string& error);

// Reads one line of a script (its line end already removed; a trailing CR
// is dropped too).
ScriptLine readScriptLine(std::string_view line);

}  // namespace basestation

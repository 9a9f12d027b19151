// The handset's scripts: one request a line in the words of the command
// line, optionally followed by " => " and the expected reply in the words of
// --expect. Blank lines and lines starting with '#' are skipped.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/handset/request_grammar.h"

namespace basestation {

enum class ScriptLineKind { kNothing, kRequest, kError };

struct ScriptLine {
  ScriptLineKind kind = ScriptLineKind::kNothing;
  Request request;    // kRequest; request.expected holds what follows " => "
  std::string shown;  // kRequest: the request's words as written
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

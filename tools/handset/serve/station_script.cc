/*
 * Reads a script's text into ServeSteps, one per request line, for the player. StationScriptReader
 * takes the lines in order through add: directives gather in pending_, and the next request line
 * copies them into its step and clears them. endSection, run at a `connection` line and by finish
 * at the end, turns leftover directives into an error or, for a lone close or reset, into a step
 * played on connecting. readStationScript drives the reader and returns steps only when no line
 * was bad; connectionSections then splits such a flat list by connection.
 */
#include "tools/handset/serve/station_script.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "protocol/message.h"
#include "tools/handset/cli/expected_reply.h"
#include "tools/handset/cli/request_grammar.h"
#include "tools/handset/cli/script.h"
#include "tools/handset/output/output.h"
#include "tools/handset/wire/wire_text.h"

namespace basestation {

namespace {

constexpr const char kDirectiveList[] =
    "wait, silent, close, reset, half-close, pieces, expect-close or connection";

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool isDirective(std::string_view word) {
  return word == "wait" || word == "silent" || word == "close" || word == "reset" ||
         word == "half-close" || word == "pieces" || word == "expect-close";
}

// Each way a turn ends with its word: the directive that asks for it (no
// directive asks for a reply) and serve's action.
constexpr std::pair<TurnEnd, const char*> kTurnEndWords[] = {
    {TurnEnd::kReply, "reply"}, {TurnEnd::kSilent, "silent"},        {TurnEnd::kClose, "close"},
    {TurnEnd::kReset, "reset"}, {TurnEnd::kHalfClose, "half-close"},
};

// A plain decimal number of seconds, such as 2 or 0.25.
std::optional<double> parseSeconds(const std::string& word) {
  // Only digits and points pass, which keeps out the signs, exponents, hex and inf that strtod
  // would take. `1.2.3` passes this test but fails below, as strtod stops at the second point.
  if (word.empty() || word.find_first_not_of("0123456789.") != std::string::npos) {
    return std::nullopt;
  }
  char* end = nullptr;
  errno = 0;
  const double value = std::strtod(word.c_str(), &end);
  if (errno != 0 || *end != '\0' || !std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace

const char* endWord(TurnEnd end) {
  for (const auto& [each, word] : kTurnEndWords) {
    if (each == end) return word;
  }
  return "reply";
}

// Adds one directive to pending_, the start of the next request line's step. The first word must
// be one that isDirective accepts, as the last branch takes whatever is left for a way to end the
// turn.
bool StationScriptReader::addDirective(const std::vector<std::string>& words, int number,
                                       std::string& error) {
  const std::string& word = words.front();
  const bool takesNumber = word == "wait" || word == "pieces";
  if (word == "expect-close") {
    if (words.size() != 1 && (words.size() != 3 || words[1] != "within")) {
      error = "expect-close takes nothing, or within SECONDS (expect-close within 5)";
      return false;
    }
    if (pending_.expectClose) {
      error = "a second expect-close before the same request line";
      return false;
    }
    if (words.size() == 3) {
      const std::optional<double> seconds = parseSeconds(words[2]);
      if (!seconds || *seconds <= 0 || *seconds > kMaxWaitSeconds) {
        error = "expect-close within: " + quoted(words[2]) +
                " is not a number of seconds above 0, up to " +
                std::to_string(static_cast<int>(kMaxWaitSeconds));
        return false;
      }
      pending_.closeWithinSeconds = *seconds;
    }
    pending_.expectClose = true;
  } else if (words.size() != (takesNumber ? 2U : 1U)) {
    error = takesNumber ? word + " takes one number (" + word + (word == "wait" ? " 2.5)" : " 3)")
                        : word + " takes nothing after it (one directive a line)";
    return false;
  }
  if (word == "wait") {
    const std::optional<double> seconds = parseSeconds(words[1]);
    if (!seconds || *seconds > kMaxWaitSeconds) {
      error = "wait: " + quoted(words[1]) + " is not a number of seconds from 0 to " +
              std::to_string(static_cast<int>(kMaxWaitSeconds));
      return false;
    }
    if (pending_.delaySeconds > 0) {
      error = "a second wait before the same request line (add the seconds up)";
      return false;
    }
    pending_.delaySeconds = *seconds;
  } else if (word == "pieces") {
    int count = 0;
    std::string numberError;
    // count stays 0 when the word is no number, so the range test below refuses both cases with
    // one message.
    const std::optional<std::int32_t> value = parseInt32(words[1], numberError);
    if (value) count = *value;
    if (count < 1 || count > kMaxPieces) {
      error =
          "pieces: " + quoted(words[1]) + " is not a count from 1 to " + std::to_string(kMaxPieces);
      return false;
    }
    if (pending_.pieces != 1) {
      error = "a second pieces before the same request line";
      return false;
    }
    pending_.pieces = count;
  } else if (word != "expect-close") {
    TurnEnd end = TurnEnd::kReply;
    for (const auto& [each, name] : kTurnEndWords) {
      if (word == name) end = each;
    }
    // kReply here means no ending was chosen yet. `silent` then `close` fails with `close after
    // silent`; even the same word twice is refused.
    if (pending_.end != TurnEnd::kReply) {
      error = word + " after " + endWord(pending_.end) +
              " before the same request line: a turn ends one way";
      return false;
    }
    pending_.end = end;
  }
  // Tested on the gathered whole, so the order does not matter: expect-close then close fails just
  // as close then expect-close does. With silent or half-close it is allowed.
  if (pending_.expectClose &&
      (pending_.end == TurnEnd::kClose || pending_.end == TurnEnd::kReset)) {
    error = std::string("expect-close with ") + endWord(pending_.end) +
            ": the station ends that session itself";
    return false;
  }
  if (pending_.pieces > 1 && pending_.end != TurnEnd::kReply) {
    error = std::string("pieces with ") + endWord(pending_.end) + ": that turn sends no reply";
    return false;
  }
  // The first directive's line is kept, so an error about directives with no request line points
  // there; 0 means none are waiting.
  if (pendingLine_ == 0) pendingLine_ = number;
  return true;
}

bool StationScriptReader::add(std::string_view text, int number, std::string& error) {
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  const std::string_view line = trimmed(text);
  if (line.empty() || line.front() == '#') return true;
  // 0 stands for the line being read; endSection sets an earlier one when the mistake lies there.
  errorLine_ = 0;
  if (line == "connection") {
    if (!endSection(errorLine_, error)) return false;
    ++connection_;
    sectionAt_ = steps_.size();
    sectionLine_ = number;
    closedAt_ = 0;
    return true;
  }
  if (closedAt_ != 0) {
    error = "the session ends at line " + std::to_string(closedAt_) + " (" + closedBy_ +
            "), so no line after it can be played (connection starts the next one)";
    return false;
  }
  std::optional<SplitLine> split = splitScriptLine(line, error);
  if (!split) return false;
  if (split->words.empty()) {
    error = "=> with no request before it";
    return false;
  }
  const std::string& first = split->words.front();
  if (first == "connection") {
    error = "connection is a line of its own, with nothing after it";
    return false;
  }
  if (isDirective(first)) {
    if (split->expected) {
      error = first + " is a line of its own; the reply goes on the request line after it";
      return false;
    }
    return addDirective(split->words, number, error);
  }
  // A copy: pending_ is cleared only once the step is stored, so a request line that fails leaves
  // its directives waiting for the next.
  ServeStep step = pending_;
  step.line = number;
  step.connection = connection_;
  step.words = std::string(trimmed(line.substr(0, split->requestChars)));
  if (first == "any") {
    if (split->words.size() != 1) {
      error = "any takes nothing after it (it accepts any request)";
      return false;
    }
    step.anyRequest = true;
  } else if (findRequestWord(first) != nullptr) {
    const ScriptLine request = readScriptLine(step.words);
    if (request.kind != ScriptLineKind::kRequest) {
      error = request.error;
      return false;
    }
    step.request = request.request.wire;
  } else {
    error =
        "unknown request " + quoted(first) +
        " (a line starts with cnx, call, send, raw or any, or is one directive: " + kDirectiveList +
        ")";
    return false;
  }
  if (split->expected) {
    bool raw = false;
    step.reply = replyBytes(*split->expected, raw, error);
    if (!step.reply) return false;
    step.rawReply = raw;
    if (step.end != TurnEnd::kReply) {
      error = std::string("this reply is never sent (") + endWord(step.end) +
              " before it): drop the => or the directive";
      return false;
    }
  }
  if (steps_.size() == kMaxServeSteps) {
    error = "more than " + std::to_string(kMaxServeSteps) + " request lines";
    return false;
  }
  if (step.end == TurnEnd::kClose || step.end == TurnEnd::kReset || step.expectClose) {
    closedAt_ = number;
    closedBy_ = step.expectClose ? "expect-close" : endWord(step.end);
  }
  steps_.push_back(std::move(step));
  pending_ = ServeStep{};
  pendingLine_ = 0;
  return true;
}

bool StationScriptReader::endSection(int& line, std::string& error) {
  const bool sectionEmpty = steps_.size() == sectionAt_;
  // A close or reset alone can be played with no request. `wait 2` before it makes this false, and
  // then the directives need a request line.
  const bool onlyEnds = pending_.delaySeconds == 0 && pending_.pieces == 1 &&
                        !pending_.expectClose &&
                        (pending_.end == TurnEnd::kClose || pending_.end == TurnEnd::kReset);
  if (pendingLine_ != 0 && sectionEmpty && onlyEnds) {
    // Nothing to answer: the connection is ended as it comes.
    ServeStep step = pending_;
    step.line = pendingLine_;
    step.connection = connection_;
    step.onConnect = true;
    step.words = "connect";  // what reports name the turn by
    steps_.push_back(std::move(step));
  } else if (pendingLine_ != 0) {
    line = pendingLine_;
    error = "a directive needs a request line after it (write any for whatever the client sends)";
    // Without a `connection` line the section may be empty, as in a blank script;
    // readStationScript reports that one itself.
    return false;
  } else if (sectionEmpty && sectionLine_ != 0) {
    line = sectionLine_;
    error = "connection " + std::to_string(connection_) +
            " has no request line (write close alone to turn it away)";
    return false;
  }
  pending_ = ServeStep{};
  pendingLine_ = 0;
  return true;
}

bool StationScriptReader::finish(int& line, std::string& error) {
  return endSection(line, error);
}

// Counts on step.connection starting at 1 and rising by at most one: steps numbered 1, 1, 2 give
// sections of two steps and one.
std::vector<std::vector<ServeStep>> connectionSections(const std::vector<ServeStep>& steps) {
  std::vector<std::vector<ServeStep>> sections;
  for (const ServeStep& step : steps) {
    if (sections.size() < static_cast<std::size_t>(step.connection)) sections.emplace_back();
    sections.back().push_back(step);
  }
  return sections;
}

std::optional<std::vector<ServeStep>> readStationScript(std::FILE* file, const std::string& name,
                                                        std::FILE* err) {
  const auto sayAt = [&](int line, const std::string& text) {
    printMessage(err, name + ":" + std::to_string(line) + ": " + text);
  };
  StationScriptReader reader;
  bool wellFormed = true;
  std::string text;
  std::string error;
  int number = 1;
  for (;; ++number) {
    const LineRead read = readLine(file, text, true);
    if (read == LineRead::kEnd) break;
    if (read == LineRead::kTooLong) {
      // The rest may never end (binary or endless input): stop here.
      sayAt(number, tooLongLine());
      return std::nullopt;
    }
    // Reading goes on after a bad line, so one run can tell several mistakes; wellFormed remembers
    // that there was one.
    if (!reader.add(text, number, error)) {
      sayAt(reader.errorLine() != 0 ? reader.errorLine() : number, error);
      wellFormed = false;
      // With the list full, an error ends the reading, so a script far over the limit gets one
      // message and not one per extra line.
      if (reader.steps().size() == kMaxServeSteps) return std::nullopt;
    }
  }
  // Looked at before finish: a read error may also end the lines, and a script cut short must not
  // be judged or played as a whole one.
  if (std::ferror(file)) {
    printMessage(err, cannotRead(name));
    return std::nullopt;
  }
  // Directives left over at the end surface only here, and a script that is just `close` gets its
  // one step here. On an error finish replaces number with the line at fault.
  if (!reader.finish(number, error)) {
    sayAt(number, error);
    wellFormed = false;
  }
  if (!wellFormed) return std::nullopt;
  if (reader.steps().empty()) {
    printMessage(err, name + ": no request line to play");
    return std::nullopt;
  }
  return std::move(reader.steps());
}

}  // namespace basestation

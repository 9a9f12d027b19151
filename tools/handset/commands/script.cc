// handset script: a script's requests over one connection, the whole script
// checked first unless it is typed at a terminal.
#include "tools/handset/cli/script.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "console/terminal.h"
#include "tools/handset/commands/commands.h"
#include "tools/handset/link/station_run.h"
#include "tools/handset/output/output.h"
#include "tools/handset/output/report_path.h"
#include "tools/handset/wire/wire_text.h"

namespace basestation {

namespace {

// How much of a script read from a pipe is kept, to be run once checked:
// far more than a day of a station's turns, one request each, and memory
// stays bounded for endless input. It is kept in memory, not in a temporary
// file, which may not be writable (a Windows user without a temp folder).
constexpr std::size_t kMaxSpooledScript = 4 * 1024 * 1024;

// Checks every line of a script, printing each mistake with its line number
// on `err`, and appends each line read to `copy` when given (at most
// kMaxSpooledScript). How many request lines it holds; nullopt when a line was
// wrong or too long, the copy would grow too big, or the input could not be
// read.
std::optional<long long> checkScript(std::FILE* file, const std::string& name, std::string* copy,
                                     std::FILE* err) {
  long long requests = 0;
  bool wellFormed = true;
  std::string text;
  for (int number = 1;; ++number) {
    const LineRead read = readLine(file, text, true);
    if (read == LineRead::kEnd) break;
    if (read == LineRead::kTooLong) {
      // The rest may never end (binary or endless input): stop here.
      printMessage(err, name + ":" + std::to_string(number) + ": " + tooLongLine());
      return std::nullopt;
    }
    if (copy != nullptr) {
      if (copy->size() + text.size() + 1 > kMaxSpooledScript) {
        printMessage(err, name + ":" + std::to_string(number) +
                              ": a script read from a pipe is kept whole until it is checked, "
                              "at most " +
                              std::to_string(kMaxSpooledScript / (1024 * 1024)) +
                              " MiB, and this one is longer (or endless): write it to a file "
                              "and give the file's name");
        return std::nullopt;
      }
      if (copy->size() + text.size() + 1 > copy->capacity()) {
        copy->reserve(std::min(kMaxSpooledScript, 2 * (copy->size() + text.size() + 1)));
      }
      copy->append(text);
      copy->push_back('\n');
    }
    const ScriptLine line = readScriptLine(text);
    if (line.kind == ScriptLineKind::kError) {
      printMessage(err, name + ":" + std::to_string(number) + ": " + line.error);
      wellFormed = false;
    } else if (line.kind == ScriptLineKind::kRequest) {
      ++requests;
    }
  }
  if (std::ferror(file)) {
    printMessage(err, cannotRead(name));
    return std::nullopt;
  }
  if (!wellFormed) return std::nullopt;
  return requests;
}

}  // namespace

int runScript(const Invocation& invocation, std::FILE* in, std::FILE* out, std::FILE* err) {
  const ScriptSource script(invocation.scriptPath, in);
  if (script.file() == nullptr) {
    printMessage(err, script.openError());
    return kExitUsage;
  }
  // The reports' paths are checked before a session that may run for long.
  for (const std::string* path : {&invocation.options.junitPath, &invocation.options.htmlPath}) {
    std::string error;
    if (!path->empty() && !checkOutputPath(*path, error)) {
      printMessage(err, escape(error));
      return kExitUsage;
    }
  }
  std::FILE* file = script.file();
  const std::string& name = script.name();
  // At a terminal the script is a session typed line by line; otherwise the
  // whole script is checked before anything is sent, then read again to run.
  const bool interactive = script.fromInput() && isTerminal(in);
  std::string spool;  // a script from a pipe, checked: what the run reads then
  bool spooled = false;
  if (!interactive) {
    const long begin = std::ftell(file);
    const bool rereadable = begin >= 0 && std::fseek(file, begin, SEEK_SET) == 0;
    spooled = !rereadable;
    const std::optional<long long> requests =
        checkScript(file, name, spooled ? &spool : nullptr, err);
    if (!requests) return kExitUsage;
    if (*requests == 0) return kExitOk;
    if (!spooled && std::fseek(file, begin, SEEK_SET) != 0) {
      const std::string reason = std::strerror(errno);
      printMessage(err, "cannot read " + name + " again: " + reason);
      return kExitUsage;
    }
  }
  std::size_t spoolAt = 0;
  const auto nextLine = [&](std::string& text) {
    if (!spooled) return readLine(file, text, true);
    if (spoolAt == spool.size()) return LineRead::kEnd;
    const std::size_t end = spool.find('\n', spoolAt);  // every spooled line has one
    text.assign(spool, spoolAt, end - spoolAt);
    spoolAt = end + 1;
    return LineRead::kLine;
  };

  StationRun run(invocation.options, name, "handset script " + name, out, err);
  // Without a report to fill, nothing more is read once the run has ended.
  const auto stopReading = [&] {
    return run.status() != RunStatus::kOk && (interactive || !run.reportWanted());
  };
  run.open();
  if (stopReading()) return exitStatus(run.status());
  const bool prompt = interactive && isTerminal(err);
  std::string text;
  for (int number = 1;; ++number) {
    if (prompt) std::fputs("handset> ", err);
    const LineRead read = nextLine(text);
    if (read == LineRead::kEnd) break;
    const std::string where = name + ":" + std::to_string(number);
    if (read == LineRead::kTooLong) {  // typed: checked input has none
      printMessage(err, where + ": " + tooLongLine());
      skipRestOfLine(file);
      run.markUnclean();
      continue;
    }
    const ScriptLine line = readScriptLine(text);
    if (line.kind == ScriptLineKind::kError) {
      printMessage(err, where + ": " + line.error);
      run.markUnclean();
    } else if (line.kind == ScriptLineKind::kRequest) {
      run.send(line.request, number, where, std::to_string(number) + ": " + line.request.words);
      if (stopReading()) break;
    }
  }
  if (prompt) std::fputs("\n", err);
  return exitStatus(run.finish());
}

}  // namespace basestation

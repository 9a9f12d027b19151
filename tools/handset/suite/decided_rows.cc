/*
 * Formats results as table lines or JSON objects and writes them in batches as more cases are
 * decided. print() gives the range from printed_ up to the new end to one of the two formatters,
 * writes and flushes the text, then moves printed_ on. The formatters keep no state between calls,
 * so the table's one looks back at the row before its range to learn which group title is already
 * out.
 */
#include "tools/handset/suite/decided_rows.h"

#include "tools/handset/output/json.h"
#include "tools/handset/output/output.h"
#include "tools/handset/wire/numbers.h"

namespace basestation {

namespace {

// Ids padded to one column, as --list and the table show them.
std::string idColumn(const std::string& id) {
  // The comparison guards an unsigned subtraction: an id of 40 characters would otherwise ask for
  // a huge padding instead of none.
  return id + std::string(id.size() < kIdColumnWidth ? kIdColumnWidth - id.size() : 0, ' ');
}

// The verdict is padded on its right to 14 characters and the seconds on their left to 6, so
// "12.3" gets two spaces before it.
std::string caseLine(const CaseResult& result) {
  const std::string verdict = verdictName(result.verdict);
  const std::string seconds = formatFixed(result.seconds, 1);
  return idColumn(result.suiteCase->id) + " " + verdict +
         std::string(verdict.size() < 14 ? 14 - verdict.size() : 0, ' ') + " " +
         std::string(seconds.size() < 6 ? 6 - seconds.size() : 0, ' ') + seconds + " s  " +
         result.suiteCase->rule + "\n";
}

}  // namespace

std::string caseListLine(const SuiteCase& c, bool ownStation, bool verbose) {
  return idColumn(c.id) + " " + (ownStation ? "[--station-command] " : "") + c.rule +
         (verbose ? " (" + rulePointer(c) + ")" : "") + "\n";
}

std::string caseListJson(const SuiteCase& c, bool ownStation) {
  JsonObject object;
  object.text("id", c.id)
      .text("group", caseGroup(c.id))
      .text("title", c.rule)
      .text("rule", rulePointer(c))
      .boolean("station_command", ownStation);
  return object.str() + "\n";
}

std::string formatConformRows(const std::vector<CaseResult>& results, std::size_t begin,
                              std::size_t end) {
  std::string text;
  // With batches [0, 3) and [3, 5) inside one group, the second starts with that group's name and
  // does not repeat the title.
  std::string group = begin == 0 ? "" : caseGroup(results[begin - 1].suiteCase->id);
  for (std::size_t i = begin; i < end; ++i) {
    const SuiteCase& c = *results[i].suiteCase;
    const std::string g = caseGroup(c.id);
    if (g != group) {
      // A blank line parts one group from the next, but none comes before the first title of the
      // run, when `group` is still empty.
      text += (group.empty() ? "" : "\n") + c.groupTitle + "\n";
      group = g;
    }
    text += "  " + caseLine(results[i]);
  }
  return text;
}

std::string formatConformJsonRows(const std::vector<CaseResult>& results, std::size_t begin,
                                  std::size_t end) {
  std::string text;
  for (std::size_t i = begin; i < end; ++i) {
    const CaseResult& result = results[i];
    JsonObject object;
    object.text("id", result.suiteCase->id)
        .text("group", caseGroup(result.suiteCase->id))
        .text("title", result.suiteCase->rule)
        .text("rule", resultRule(result))
        .text("result", verdictName(result.verdict))
        .text("message", result.message)
        .number("seconds", result.seconds);
    // One side with content brings in both, so a reply that never came shows as an empty
    // "received" beside what was expected.
    if (!result.expected.empty() || !result.received.empty()) {
      object.text("expected", result.expected).text("received", result.received);
    }
    if (!result.reproduce.empty()) object.text("reproduce", result.reproduce);
    if (result.verdict == Verdict::kBlocked) object.text("blocked_by", result.blockedBy);
    object.text("wire_log", result.wireLog.text());
    text += object.str() + "\n";
  }
  return text;
}

void DecidedRows::print(const std::vector<CaseResult>& results, std::size_t upTo) {
  // The end may repeat or fall back between calls: no row is printed twice.
  if (upTo <= printed_) return;
  writeOutput(out_, json_ ? formatConformJsonRows(results, printed_, upTo)
                          : formatConformRows(results, printed_, upTo));
  flushOutput(out_);  // a CI log shows each row when it is decided
  printed_ = upTo;
}

}  // namespace basestation

/*
 * Collects a run's rows and connection events under size limits, then renders them as one HTML
 * page. Rows, groups and lanes are appended and never moved or removed, so the index returned for
 * each stays good and is how marks name their row and groups their lanes. The limits are applied
 * on the way in, to raw text, and escaping is done on the way out, so a cut cannot split an entity
 * such as &amp;. htmlReport reads the filled model without changing it, and writeHtmlReport builds
 * the whole page in memory before it touches the disk.
 */
#include "tools/handset/reports/html.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

#include "tools/handset/output/lines.h"
#include "tools/handset/reports/junit.h"
#include "tools/handset/system/whole_file.h"
#include "tools/handset/wire/numbers.h"
#include "tools/handset/wire/wire_text.h"

namespace basestation {

namespace {

// A message is held to 1 KiB before it is counted against the page's log budget; the name limit
// also serves titles and rule pointers, which that budget does not count.
constexpr std::size_t kMaxMessageBytes = 1024;
constexpr std::size_t kMaxNameBytes = 256;

// Readable on a phone and on paper: no fixed widths, the table as wide as
// the window, wire bytes in a monospace face (I, l and 1 differ there), case
// ids whole, long wire texts wrapped in the details only, colours that
// survive greyscale by their words.
constexpr const char kStyle[] = R"(
body{font:15px/1.4 system-ui,sans-serif;margin:0;padding:12px;color:#1d1d1f}
header,#timeline{max-width:1100px}
h1{font-size:1.4em;margin:.2em 0}h2{font-size:1.15em;margin:1.2em 0 .4em}
dl.summary{display:grid;grid-template-columns:max-content 1fr;gap:2px 12px;margin:0}
dt{font-weight:600}dd{margin:0;overflow-wrap:anywhere}
.counts span{display:inline-block;margin:4px 8px 0 0;padding:1px 8px;border-radius:10px;font-weight:600}
.passed .result,.count.passed{color:#0a6b2b}.count.passed{background:#ddf4e4}
.notice .result,.count.notice{color:#8a5300}.count.notice{background:#fcefd4}
.failed .result,.count.failed{color:#b3001b}.count.failed{background:#fde0e3}
.skipped .result,.count.skipped{color:#5f6368}.count.skipped{background:#eceff1}
pre,.wire{font-family:ui-monospace,SFMono-Regular,Menlo,Consolas,"Liberation Mono","DejaVu Sans Mono",monospace}
table.rows{border-collapse:collapse;width:100%}
table.rows th,table.rows td{border-bottom:1px solid #ddd;padding:4px 6px;text-align:left;vertical-align:top}
td.name .wire{white-space:nowrap;font-size:13px}td.name small{display:block;color:#555}
td.result{font-weight:700;white-space:nowrap}td.seconds{white-space:nowrap;text-align:right}
td.detail{overflow-wrap:anywhere}.rule{font-size:13px;color:#555}
tr.failed{background:#fff6f7}tr:target{outline:3px solid #b3001b}
pre{white-space:pre-wrap;word-break:break-all;margin:4px 0;padding:4px 6px;background:#f6f7f9;font-size:13px}
pre.expected{border-left:4px solid #0a6b2b}pre.received{border-left:4px solid #b3001b}
pre.reproduce{border-left:4px solid #1a56c4;user-select:all}
.left-out{color:#5f6368;font-style:italic}
p.legend{font-size:13px;margin:.4em 0}
dl.legend{display:flex;flex-wrap:wrap;gap:2px 18px;margin:0;font-size:13px}
dl.legend div{display:flex;gap:6px}dl.legend dt{white-space:nowrap}dl.legend .failed{color:#e0001f}
svg.timeline{width:100%;height:auto;font:11px system-ui,sans-serif}
svg .axis{stroke:#555}svg .tick{stroke:#e3e3e3}svg text.tick{fill:#555;stroke:none;text-anchor:middle}
svg .lane-name{text-anchor:end;fill:#1d1d1f}svg text.legend{fill:#1d1d1f}
svg .pass{fill:#f4f6fb}svg .pass.odd{fill:#e4e9f5}
svg .life{stroke:#9aa0a6;stroke-width:1}svg .join{stroke:#1a56c4;stroke-width:3;stroke-opacity:.35}
svg .connect circle{fill:#fff;stroke:#1d1d1f;stroke-width:1.5}svg .accepted circle{fill:#0a6b2b}
svg .request path{fill:#1a56c4}svg .reply rect{fill:#1d1d1f}svg .close rect{fill:#5f6368}
svg .reset path{stroke:#8a5300;stroke-width:2.5}
svg text.case-name{font-weight:600;fill:#1d1d1f}svg a.failed text.case-name{fill:#b3001b}
svg text.tick.start{text-anchor:start}svg text.tick.end{text-anchor:end}
svg text.panel-name{text-anchor:end;fill:#5f6368;font-style:italic}
svg .failed path,svg .failed rect,svg .failed circle{fill:#e0001f;stroke:#e0001f;stroke-width:2}
@media print{header,#timeline{max-width:none}body{font-size:11px}tr{break-inside:avoid}}
)";

// For text on one line and for attribute values: quotes are escaped too, so the result may stand
// inside a quoted attribute. Use lines() where line ends must survive.
std::string text(const std::string& bytes) {
  return xmlText(bytes);
}

// As text, but line ends stay line ends (for a <pre>).
std::string lines(const std::string& bytes) {
  std::string html;
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::size_t end = bytes.find('\n', at);
    // On the last line `end` is npos, and substr clamps the huge length to what is left. "a\nb"
    // gives "a", a line end, then "b"; a final line end is kept and adds no empty line after it.
    html += xmlText(std::string_view(bytes).substr(at, end - at));
    if (end == std::string::npos) break;
    html += '\n';
    at = end + 1;
  }
  return html;
}

// `bytes` cut to about `limit` at a line end where there is one, and what
// was left out said.
std::string capped(const std::string& bytes, std::size_t limit) {
  if (bytes.size() <= limit) return bytes;
  // A line end in the first half of the limit is passed over, since cutting there would lose too
  // much. With a limit of 120 and 300 bytes, a last line end at 100 cuts there and reports 200
  // bytes left out; one at 40 is below 60, so the cut falls at 120 and 180 are reported. The note
  // comes on top, so the result may be longer than `limit`.
  std::size_t cut = bytes.rfind('\n', limit);
  if (cut == std::string::npos || cut < limit / 2) cut = limit;
  return bytes.substr(0, cut) + "\n... " + std::to_string(bytes.size() - cut) +
         " more bytes left out\n";
}

// The words are class names in kStyle, used for table rows and for the counts in the header;
// rename them in both places together.
const char* toneClass(RowTone tone) {
  switch (tone) {
    case RowTone::kPassed:
      return "passed";
    case RowTone::kNotice:
      return "notice";
    case RowTone::kFailed:
      return "failed";
    case RowTone::kSkipped:
      break;
  }
  return "skipped";
}

// A row's name in the monospace face, each word kept whole: a line may
// break between the words of a request, never inside a case id.
std::string nameHtml(const std::string& name) {
  std::string html;
  std::size_t at = 0;
  // `at` may equal the size, where the search finds nothing and the step to size + 1 ends the
  // loop. A run of spaces gives empty words, which are skipped, so "a  b" becomes two spans with
  // one space between them. That space stands outside the spans because their style forbids
  // wrapping.
  while (at <= name.size()) {
    std::size_t end = name.find(' ', at);
    if (end == std::string::npos) end = name.size();
    if (end > at) {
      html += std::string(html.empty() ? "" : " ") + "<span class=\"wire\">" +
              text(name.substr(at, end - at)) + "</span>";
    }
    at = end + 1;
  }
  return html;
}

// `index` must be the row's place in ReportModel::rows(), the number addRow returned: it becomes
// the id "row-N" that a link to the row needs.
std::string rowHtml(const ReportRow& row, std::size_t index, const std::string& rulesUrl) {
  const bool failed = row.tone == RowTone::kFailed;
  std::string html = "<tr id=\"row-" + std::to_string(index) + "\" class=\"row " +
                     toneClass(row.tone) + "\"><td class=\"name\">" + nameHtml(row.name);
  if (!row.title.empty()) html += "<small>" + text(row.title) + "</small>";
  html += "</td><td class=\"result\">" + text(row.result) + "</td><td class=\"seconds\">" +
          formatFixed(row.seconds, 1) + " s</td><td class=\"detail\">";
  // The text report's "rule:" line, its pointer a link as well.
  if (!row.rule.empty()) {
    html += "<div class=\"rule\">rule: <a href=\"" + text(ruleLink(rulesUrl, row.rule)) + "\">" +
            text(row.rule) + "</a></div>";
  }
  // With details to fold, the message becomes the clickable summary line; without them it is plain
  // text in the cell. A row whose logs were dropped for space still folds, because addRow leaves a
  // note in its wire log.
  const bool hasDetail = !row.expected.empty() || !row.received.empty() || !row.reproduce.empty() ||
                         !row.wireLog.empty();
  if (hasDetail) {
    // A failure is open, so a link from the timeline lands on its log.
    html += std::string("<details") + (failed ? " open" : "") + "><summary>" +
            (row.message.empty() ? "wire log" : text(row.message)) + "</summary>";
    // Both sides are shown as soon as one has text, so an empty box beside a filled one tells that
    // nothing came, or that nothing was expected.
    if (!row.expected.empty() || !row.received.empty()) {
      html += "<div class=\"diff\">expected<pre class=\"expected\">" + lines(row.expected) +
              "</pre>received<pre class=\"received\">" + lines(row.received) + "</pre></div>";
    }
    if (!row.reproduce.empty()) {
      html += "<div class=\"reproduce\">reproduce<pre class=\"reproduce\">" + lines(row.reproduce) +
              "</pre></div>";
    }
    if (!row.wireLog.empty()) html += "<pre class=\"log\">" + lines(row.wireLog) + "</pre>";
    html += "</details>";
  } else {
    html += text(row.message);
  }
  return html + "</td></tr>\n";
}

// A mark's label or its row's name, cut to `limit`.
std::string markText(std::string label, std::size_t limit) {
  if (label.size() > limit) label = label.substr(0, limit) + "...";
  return label;
}

}  // namespace

// The result is counted before any limit is looked at, which keeps the header's counts exact for
// rows that are then dropped. After that the row is admitted or refused, its fields are capped one
// by one, and the page's shared log budget decides whether its long texts stay.
int ReportModel::addRow(ReportRow row) {
  auto count = std::find_if(counts_.begin(), counts_.end(),
                            [&](const Count& c) { return c.result == row.result; });
  if (count == counts_.end()) {
    // The tone is taken from the first row with this word, so rows that share a result word should
    // share a tone as well.
    counts_.push_back(Count{row.result, row.tone, 1});
  } else {
    ++count->rows;
  }
  if (rows_.size() >= kMaxReportRows) {
    // Past 600 rows a row gets in if it failed and fewer than 200 such extras are kept, which
    // bounds the table at 800. With 600 rows kept, a passing row returns -1 and a failing one
    // after it gets index 600: the index counts kept rows, not rows of the run.
    if (row.tone != RowTone::kFailed || failedRowsKept_ == kMaxKeptFailedRows) {
      ++rowsLeftOut_;
      return -1;
    }
    ++failedRowsKept_;
  }
  row.name = capped(row.name, kMaxNameBytes);
  row.title = capped(row.title, kMaxNameBytes);
  row.rule = capped(row.rule, kMaxNameBytes);
  row.message = capped(row.message, kMaxMessageBytes);
  row.expected = capped(row.expected, kMaxRowLogBytes);
  row.received = capped(row.received, kMaxRowLogBytes);
  row.wireLog = capped(row.wireLog, kMaxRowLogBytes);
  row.reproduce = capped(row.reproduce, kMaxRowLogBytes);
  // Measured after the caps, so a single huge log is charged at its shortened size.
  const std::size_t bytes = row.message.size() + row.expected.size() + row.received.size() +
                            row.reproduce.size() + row.wireLog.size();
  // A row that does not fit loses its long texts but keeps its place, and nothing is charged for
  // it. With 190000 of the 196608 bytes used, a row of 8192 is stripped, while a later one of 1000
  // still fits whole.
  if (logBytes_ + bytes > kMaxReportLogBytes) {
    row.message = capped(row.message, 120);
    row.expected.clear();
    row.received.clear();
    row.reproduce.clear();
    row.wireLog = "(left out: the page's room for wire logs is used up)\n";
  } else {
    logBytes_ += bytes;
  }
  rows_.push_back(std::move(row));
  return static_cast<int>(rows_.size() - 1);
}

// The group starts without lanes; addLane fills it when given the index returned here.
std::size_t ReportModel::addGroup(std::string name, int row) {
  timeline_.groups.push_back(TimelineGroup{std::move(name), row, {}});
  return timeline_.groups.size() - 1;
}

std::size_t ReportModel::addLane(std::string name, int group) {
  timeline_.lanes.push_back(TimelineLane{std::move(name), {}});
  // The sign is tested before the cast, since -1 as a size_t would be a huge number. A lane with
  // no group, or with an index that names none, is still added and simply stands outside the
  // groups.
  if (group >= 0 && static_cast<std::size_t>(group) < timeline_.groups.size()) {
    timeline_.groups[static_cast<std::size_t>(group)].lanes.push_back(timeline_.lanes.size() - 1);
  }
  return timeline_.lanes.size() - 1;
}

std::string ruleLink(const std::string& rulesUrl, const std::string& rule) {
  // This return also guards the back() below, which is undefined on an empty string.
  if (rulesUrl.empty()) return rule;
  // "base" and "base/" both give "base/docs/protocol.md#ID" for the rule "docs/protocol.md#ID".
  return rulesUrl + (rulesUrl.back() == '/' ? "" : "/") + rule;
}

void ReportModel::addMark(std::size_t lane, double at, MarkKind kind, std::string label, int row,
                          bool failed) {
  // A mark for a lane that does not exist is dropped and is not counted among those left out.
  if (lane >= timeline_.lanes.size()) return;
  // marks_ stops at 2000, and later marks of failed rows are counted apart, up to 600 more. The
  // caller tells through `failed` whether the row failed; it is not looked up from `row`.
  if (marks_ >= kMaxTimelineMarks) {
    if (!failed || failedMarksKept_ == kMaxKeptFailedMarks) {
      ++marksLeftOut_;
      return;
    }
    ++failedMarksKept_;
  } else {
    ++marks_;
  }
  label = markText(std::move(label), kMaxMarkLabel);
  std::vector<TimelineMark>& marks = timeline_.lanes[lane].marks;
  // Marks may come out of order from clients running side by side.
  const auto at_ = std::upper_bound(marks.begin(), marks.end(), at,
                                    [](double t, const TimelineMark& m) { return t < m.at; });
  marks.insert(at_, TimelineMark{at, kind, std::move(label), row});
}

std::string utcNow(double secondsAgo) {
  // The age is rounded to whole seconds, so 2.6 seconds ago counts as 3.
  const std::time_t now = std::time(nullptr) - static_cast<std::time_t>(std::lround(secondsAgo));
  const std::tm* utc = std::gmtime(&now);
  char buffer[32] = "";
  // When the time cannot be converted the buffer stays empty, and so does the result.
  if (utc != nullptr) std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S UTC", utc);
  return buffer;
}

// The page runs from the summary through the timeline to the table. The model's strings written
// here pass through text(), while kStyle and the timeline's SVG and legend go in as they are,
// being markup already.
std::string htmlReport(const ReportModel& model) {
  const ReportSummary& s = model.summary;
  std::string html =
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
      "<title>" +
      text(s.heading + (s.target.empty() ? "" : " - " + s.target)) + "</title><style>" + kStyle +
      "</style></head>\n<body>\n<header><h1>" + text(s.heading) +
      "</h1>\n<dl class=\"summary\"><dt>Tested</dt><dd class=\"target\">" + text(s.target) +
      "</dd><dt>Started</dt><dd>" + text(s.started) + "</dd><dt>handset</dt><dd>" +
      text(s.version) + "</dd><dt>Took</dt><dd>" + formatFixed(s.seconds, 1) +
      " s</dd><dt>Exit status</dt><dd class=\"status\">" + std::to_string(s.exitStatus) +
      "</dd></dl>\n<p class=\"counts\">";
  for (const ReportModel::Count& count : model.counts()) {
    html += std::string("<span class=\"count ") + toneClass(count.tone) + "\" data-result=\"" +
            text(count.result) + "\" data-count=\"" + std::to_string(count.rows) + "\">" +
            std::to_string(count.rows) + " " + text(count.result) + "</span>";
  }
  html += "</p>\n";
  if (!s.verdict.empty()) html += "<p class=\"verdict\">" + text(s.verdict) + "</p>\n";
  html += "</header>\n";

  // The exact heading "Cases" selects the word "case" throughout the page; with another heading
  // the rows are called exchanges.
  const bool cases = model.rowsHeading == "Cases";
  std::vector<TimelineRow> rows;
  for (const ReportRow& row : model.rows()) {
    // One entry for each kept row, in the same order, because a mark's row number is an index into
    // this list too.
    rows.push_back(TimelineRow{markText(row.name, kMaxMarkRowName), row.tone == RowTone::kFailed});
  }
  const ConnectionTimeline& timeline = model.timeline();
  // A run without connections gets no timeline section at all, not an empty drawing.
  if (!timeline.lanes.empty()) {
    html += "<section id=\"timeline\"><h2>Timeline</h2>\n" + timelineSvg(timeline, rows) + "\n" +
            timelineLegend(timeline, cases ? "case" : "exchange") + "\n";
    if (model.marksLeftOut() > 0) {
      html += "<p class=\"left-out\">" + std::to_string(model.marksLeftOut()) +
              " later events are left out of the timeline to keep the page small.</p>\n";
    }
    html += "</section>\n";
  }
  html += "<section id=\"rows\"><h2>" + text(model.rowsHeading) +
          "</h2>\n<table class=\"rows\"><thead><tr><th>" + (cases ? "Case" : "Exchange") +
          "</th><th>Result</th><th>Time</th><th>Details</th></tr></thead><tbody>\n";
  for (std::size_t i = 0; i < model.rows().size(); ++i)
    html += rowHtml(model.rows()[i], i, model.rulesUrl);
  html += "</tbody></table>\n";
  if (model.rowsLeftOut() > 0) {
    html += "<p class=\"left-out\">" + std::to_string(model.rowsLeftOut()) +
            " more rows are left out to keep the page small; the counts above include "
            "them.</p>\n";
  }
  return html + "</section>\n</body></html>\n";
}

bool writeHtmlReport(const ReportModel& model, const std::string& path, std::string& problem) {
  std::string reason;
  // `problem` is written on failure alone, so a caller must go by the returned value. Control
  // characters in the path are escaped, as the message may go to a terminal.
  if (writeFileWhole(path, htmlReport(model), reason)) return true;
  problem = "cannot write " + escapeControls(path) + ": " + reason;
  return false;
}

}  // namespace basestation

/*
 * Draws connection timelines as SVG text, with a matching HTML legend. timelineSvg takes one of
 * two paths: without groups, layoutTimeline cuts the run into strips on one shared scale; with
 * groups, groupScale gives each case its own scale and one or two panels. Both paths describe the
 * area being drawn as a Strip, which maps times to pixels, and share laneSvg for lanes, joins and
 * marks. The vertical position y is carried from block to block and ends as the height of the
 * picture. Marks within a lane must be in time order.
 */
#include "tools/handset/reports/timeline_svg.h"

#include <algorithm>
#include <cmath>

#include "tools/handset/output/lines.h"
#include "tools/handset/reports/junit.h"
#include "tools/handset/wire/numbers.h"

namespace basestation {

namespace {

constexpr double kLeft = 110;  // lane names
constexpr double kRight = 16;
// What is left between the lane names and the right margin; the time scales of strips and panels
// are worked out from this width.
constexpr double kPlotWidth = kTimelineWidth - kLeft - kRight;
constexpr double kLegendHeight = 22;
constexpr double kAxisHeight = 20;
constexpr double kLaneHeight = 20;
constexpr double kStripGap = 14;
constexpr double kCaseHeight = 18;  // a case's name above its axis
constexpr double kZoomWidth = 250;  // a case's zoom on its start
constexpr double kPanelGap = 40;
// Tick steps to choose from, in seconds.
constexpr double kTickSteps[] = {0.1, 0.2, 0.5, 1, 2, 5, 10, 15, 20, 30, 60};

// Coordinates carry one decimal, which keeps the SVG text short.
std::string num(double value) {
  return formatFixed(value, 1);
}

// The mark's shape centred on (x, y).
std::string shape(MarkKind kind, double x, double y) {
  // The symbol is centred on the mark's time, so its middle, not its edge, shows when the event
  // happened. The cross for kReset is returned after the switch, so there is a shape on every path
  // through the function.
  const std::string cx = num(x), cy = num(y);
  switch (kind) {
    case MarkKind::kConnect:
      return "<circle cx=\"" + cx + "\" cy=\"" + cy + "\" r=\"4\"/>";
    case MarkKind::kAccepted:
      return "<circle cx=\"" + cx + "\" cy=\"" + cy + "\" r=\"5\"/>";
    case MarkKind::kRequest:
      return "<path d=\"M" + num(x - 4) + " " + num(y - 5) + "L" + num(x + 4) + " " + cy + "L" +
             num(x - 4) + " " + num(y + 5) + "Z\"/>";
    case MarkKind::kReply:
      return "<rect x=\"" + num(x - 4) + "\" y=\"" + num(y - 4) + "\" width=\"8\" height=\"8\"/>";
    case MarkKind::kClose:
      return "<rect x=\"" + num(x - 1.5) + "\" y=\"" + num(y - 7) +
             "\" width=\"3\" height=\"14\"/>";
    case MarkKind::kReset:
      break;
  }
  return "<path d=\"M" + num(x - 5) + " " + num(y - 5) + "L" + num(x + 5) + " " + num(y + 5) + "M" +
         num(x - 5) + " " + num(y + 5) + "L" + num(x + 5) + " " + num(y - 5) + "\"/>";
}

std::string secondsLabel(double seconds, double tick) {
  // One decimal is enough below a second because the steps there, 0.1, 0.2 and 0.5, are whole
  // tenths.
  return formatFixed(seconds, tick < 1 ? 1 : 0) + " s";
}

// A round step: 1, 2 or 5 times a power of ten, at least `x`.
double roundUp(double x) {
  // For x = 0.03 the power is 0.01, and 0.01 and 0.02 are too small, so the result is 0.05; for x
  // = 7 none of the three reaches it and the result is 10. The tolerance keeps a value a rounding
  // error above 0.2 from jumping to 0.5. x must be positive for the logarithm, so callers raise it
  // to a small minimum first.
  const double power = std::pow(10.0, std::floor(std::log10(x)));
  for (const double times : {1.0, 2.0, 5.0}) {
    if (times * power >= x * (1 - 1e-9)) return times * power;
  }
  return 10 * power;
}

// The tick step for `span` seconds drawn `width` pixels wide.
double tickFor(double span, double width) {
  // span * kMinTickPixels / width is the time that the smallest allowed tick distance covers, and
  // rounding it up keeps ticks from crowding. The floor of a millisecond covers a span of zero, as
  // when a case has a single mark.
  return roundUp(std::max(span, 1e-3) * kMinTickPixels / width);
}

// `span` rounded up to whole ticks of `tick`.
double wholeTicks(double span, double tick) {
  // A span of 0.93 with ticks of 0.2 is 4.65 ticks and becomes 5, an axis of 1 second. The small
  // subtraction stops a rounding error from adding an empty tick. At least one tick is kept, so
  // the result can be divided by even when the span is zero.
  return std::max(1.0, std::ceil(span / tick - 1e-9)) * tick;
}

// Time on a case's axis with as many decimals as its ticks need: in
// milliseconds on an axis shorter than a second, else in seconds.
std::string caseSecondsLabel(double seconds, double tick, double span) {
  if (span < 1) {
    // A tick of 0.02 s is 20 ms and needs no decimals, one of 0.0005 s is 0.5 ms and needs one,
    // and finer ticks below 0.1 ms get two. Fewer decimals would give neighbouring ticks the same
    // label.
    const double millis = tick * 1000;
    return formatFixed(seconds * 1000, millis >= 1 ? 0 : millis >= 0.1 ? 1 : 2) + " ms";
  }
  return formatFixed(seconds, tick >= 1 ? 0 : 1) + " s";
}

// Each kind of mark: its class, its name in the legends, what it means.
struct KindWords {
  MarkKind kind;
  const char* className;
  const char* text;
  const char* meaning;
};
// The order here is the order of both the key in the drawing and the legend under it. A new kind
// needs an entry here and a shape of its own in shape().
constexpr KindWords kKinds[] = {
    {MarkKind::kConnect, "connect", "connect", "the connection is made"},
    {MarkKind::kAccepted, "accepted", "first reply",
     "the first reply on the connection: the station took the client in"},
    {MarkKind::kRequest, "request", "request", "a request sent"},
    {MarkKind::kReply, "reply", "reply", "a reply received; a band joins it to its request"},
    {MarkKind::kClose, "close", "close", "the connection closed, or half-closed, by either side"},
    {MarkKind::kReset, "reset", "reset", "the connection reset, or failed"},
};

const KindWords& wordsOf(MarkKind kind) {
  const auto* found = std::find_if(std::begin(kKinds), std::end(kKinds),
                                   [&](const KindWords& words) { return words.kind == kind; });
  // A kind without an entry is shown as the first one, so the reference is valid in any case; it
  // points into the constant table and outlives the call.
  return found != std::end(kKinds) ? *found : kKinds[0];
}

}  // namespace

const char* markKindName(MarkKind kind) {
  return wordsOf(kind).className;
}

const char* markKindText(MarkKind kind) {
  return wordsOf(kind).text;
}

TimelineLayout layoutTimeline(double end) {
  TimelineLayout layout;
  // A run shorter than a second is laid out as one second, so the divisions below never meet a
  // zero span.
  end = std::max(end, 1.0);
  const double span = std::min(end, kStripSeconds);
  // Starts from the coarsest step, which stays when no step is wide enough; otherwise the first
  // step whose ticks lie at least kMinTickPixels apart wins, and the table's ascending order makes
  // that the finest.
  double tick = kTickSteps[std::size(kTickSteps) - 1];
  for (const double step : kTickSteps) {
    if (step * kPlotWidth / span >= kMinTickPixels) {
      tick = step;
      break;
    }
  }
  if (end <= kStripSeconds) {
    // A single strip ends on a whole tick: with ticks of 2 seconds, an end of 12.3 gives 14,
    // unless kStripSeconds is less. A longer run gets strips of full length, so an end of 2.5
    // times kStripSeconds makes three, the last partly empty.
    layout.stripSeconds = std::min(kStripSeconds, std::ceil(end / tick) * tick);
  } else {
    layout.stripSeconds = kStripSeconds;
    layout.strips = static_cast<std::size_t>(std::ceil(end / kStripSeconds));
  }
  layout.tickSeconds = tick;
  layout.pixelsPerSecond = kPlotWidth / layout.stripSeconds;
  return layout;
}

namespace {

// Where the timeline's last mark or pass ends.
double timelineEnd(const ConnectionTimeline& timeline) {
  double end = 0;
  for (const TimelineLane& lane : timeline.lanes) {
    for (const TimelineMark& mark : lane.marks) end = std::max(end, mark.at);
  }
  for (const PassGrid& grid : timeline.grids) end = std::max(end, grid.to);
  return end;
}

// The key: each kind of mark once, named as the legend under the timeline
// names it.
std::string markKey(const ConnectionTimeline& timeline) {
  std::string body;
  double legendX = kLeft;
  // Draws one entry and moves legendX on by 100 pixels. The shape passed in is already built at
  // the old legendX, so symbol and text stay together, and the calls must be made in the order in
  // which the entries appear.
  const auto key = [&](const std::string& classes, const std::string& drawn, const char* name) {
    body += "<g class=\"" + classes + "\">" + drawn + "<text class=\"legend\" x=\"" +
            num(legendX + 9) + "\" y=\"" + num(kLegendHeight / 2 + 4) + "\">" + name +
            "</text></g>";
    legendX += 100;
  };
  for (const KindWords& words : kKinds) {
    key(std::string("legend ") + words.className, shape(words.kind, legendX, kLegendHeight / 2),
        words.text);
  }
  if (!timeline.grids.empty()) {
    key("legend passes",
        "<rect class=\"pass odd\" x=\"" + num(legendX - 5) +
            "\" y=\"4\" width=\"12\" height=\"14\"/>",
        "station pass");
  }
  key("legend failed", shape(MarkKind::kReply, legendX, kLegendHeight / 2), "failed");
  return body;
}

// One strip of the timeline: its seconds, where it is drawn, and the rows
// the marks lead to.
struct Strip {
  // The rows are held by reference and must outlive the strip. A case's panel uses the same type,
  // with its own left edge and origin; a strip of the whole run keeps the defaults.
  double from, to;
  bool last;
  double top, height;
  double pixelsPerSecond;
  const std::vector<TimelineRow>& rows;
  double left = kLeft;  // where `from` is drawn
  double origin = 0;    // the time tooltips count from

  // The end is left out except in the last strip, so a mark on a border is drawn once: with strips
  // of 10 seconds, a mark at 10.0 belongs to the second. The last strip takes its end too, with a
  // little room for rounding, or the final mark could vanish.
  bool holds(double at) const { return at >= from && (at < to || (last && at <= to + 1e-9)); }
  double xOf(double at) const { return left + (at - from) * pixelsPerSecond; }
  const TimelineRow* rowOf(int row) const {
    // A negative or too large row gives null, so a mark that belongs to no row is drawn plain.
    return row >= 0 && static_cast<std::size_t>(row) < rows.size() ? &rows[row] : nullptr;
  }
  bool failed(int row) const { return rowOf(row) != nullptr && rowOf(row)->failed; }
};

// The lanes alive in the strip [from, to].
std::vector<std::size_t> lanesShown(const ConnectionTimeline& timeline, double from, double to) {
  std::vector<std::size_t> shown;
  for (std::size_t i = 0; i < timeline.lanes.size(); ++i) {
    const std::vector<TimelineMark>& marks = timeline.lanes[i].marks;
    // Looks at the first and last mark alone, which relies on their time order. A lane that is
    // quiet throughout the strip but has marks on both sides is still listed, so its life line
    // runs on. Lanes without marks are dropped here, as laneSvg needs at least one.
    if (!marks.empty() && marks.front().at <= to && marks.back().at >= from) shown.push_back(i);
  }
  return shown;
}

// The passes of `timeline`'s grids in the strip, behind everything else.
std::string stripPasses(const ConnectionTimeline& timeline, const Strip& strip) {
  std::string body;
  for (const PassGrid& grid : timeline.grids) {
    // A period of zero or less would keep the loop below from advancing; written this way, the
    // test skips a NaN as well.
    if (!(grid.period > 0)) continue;
    // Starts at the pass under way when the strip begins. With a grid from 1.0, a period of 0.5
    // and a strip from 10.2, that is 1.0 + 18 * 0.5 = 10.0, and the clipping below draws it from
    // 10.2. A grid that starts later than the strip starts at its own beginning.
    const double first = std::max(
        grid.from, grid.from + std::floor((strip.from - grid.from) / grid.period) * grid.period);
    for (double pass = first; pass < std::min(grid.to, strip.to); pass += grid.period) {
      // The index counts from the start of the grid, not of the strip, so numbers and alternating
      // stripes carry on across strips. Rounding absorbs the error that repeated addition of the
      // period builds up.
      const long long index = std::llround((pass - grid.from) / grid.period);
      const double a = std::max(pass, strip.from);
      const double b = std::min({pass + grid.period, grid.to, strip.to});
      if (b <= a) continue;
      body += "<rect class=\"pass" + std::string(index % 2 == 0 ? "" : " odd") + "\" data-pass=\"" +
              std::to_string(index + 1) + "\" x=\"" + num(strip.xOf(a)) + "\" y=\"" +
              num(strip.top) + "\" width=\"" + num((b - a) * strip.pixelsPerSecond) +
              "\" height=\"" + num(strip.height) + "\"/>";
    }
  }
  return body;
}

// The strip's axis and its ticks.
std::string stripAxis(const TimelineLayout& layout, const Strip& strip) {
  std::string body = "<line class=\"axis\" x1=\"" + num(kLeft) + "\" y1=\"" + num(strip.top) +
                     "\" x2=\"" + num(kLeft + kPlotWidth) + "\" y2=\"" + num(strip.top) + "\"/>";
  // One line more than there are ticks, since both ends get one: 14 seconds with ticks of 2 make
  // eight. Labels count from the start of the run, as strip.from is added.
  const long long ticks = std::llround(layout.stripSeconds / layout.tickSeconds);
  for (long long k = 0; k <= ticks; ++k) {
    const double at = strip.from + static_cast<double>(k) * layout.tickSeconds;
    body += "<line class=\"tick\" x1=\"" + num(strip.xOf(at)) + "\" y1=\"" + num(strip.top - 4) +
            "\" x2=\"" + num(strip.xOf(at)) + "\" y2=\"" + num(strip.top + strip.height) + "\"/>" +
            "<text class=\"tick\" x=\"" + num(strip.xOf(at)) + "\" y=\"" + num(strip.top - 7) +
            "\">" + secondsLabel(at, layout.tickSeconds) + "</text>";
  }
  return body;
}

// Each reply of `lane` joined to the request it answers, where either is in
// the strip.
std::string laneJoins(const TimelineLane& lane, const Strip& strip, double mid) {
  std::string body;
  const TimelineMark* request = nullptr;
  for (const TimelineMark& mark : lane.marks) {
    // A reply is joined to the latest request before it. Once joined the request is forgotten, so
    // a second reply with no new request gets no line. The first reply on a connection, kAccepted,
    // answers a request just as kReply does.
    if (mark.kind == MarkKind::kRequest) request = &mark;
    if ((mark.kind == MarkKind::kReply || mark.kind == MarkKind::kAccepted) && request != nullptr) {
      if (request->at <= strip.to && mark.at >= strip.from) {
        // The line is cut at the strip's borders. With strips of 10 seconds, a request at 9.5
        // answered at 10.5 gives a piece to the end of one strip and another from the start of the
        // next.
        body += "<line class=\"join\" x1=\"" + num(strip.xOf(std::max(request->at, strip.from))) +
                "\" y1=\"" + num(mid) + "\" x2=\"" + num(strip.xOf(std::min(mark.at, strip.to))) +
                "\" y2=\"" + num(mid) + "\"/>";
      }
      request = nullptr;
    }
  }
  return body;
}

// One mark of lane `laneId`, a link to its row when that row failed.
std::string markSvg(const TimelineLane& lane, const std::string& laneId, const TimelineMark& mark,
                    const Strip& strip, double mid) {
  const bool failed = strip.failed(mark.row);
  const std::string classes =
      std::string("mark ") + markKindName(mark.kind) + (failed ? " failed" : "");
  const std::string data =
      " data-lane=\"" + laneId + "\"" +
      (mark.row >= 0 ? " data-row=\"" + std::to_string(mark.row) + "\"" : std::string());
  // "1.030 s client 1 request (wire.call-busy): CALL 5550001"
  std::string tip =
      formatFixed(mark.at - strip.origin, 3) + " s " + lane.name + " " + markKindText(mark.kind);
  if (strip.rowOf(mark.row) != nullptr) tip += " (" + strip.rowOf(mark.row)->name + ")";
  // The whole tooltip is escaped at once, because a lane name, row name or label may hold
  // characters that would break the markup.
  const std::string inner = "<title>" + xmlText(tip + ": " + mark.label) + "</title>" +
                            shape(mark.kind, strip.xOf(mark.at), mid);
  if (failed) {
    return "<a class=\"" + classes + "\"" + data + " href=\"#row-" + std::to_string(mark.row) +
           "\">" + inner + "</a>";
  }
  return "<g class=\"" + classes + "\"" + data + ">" + inner + "</g>";
}

// Lane `index` of `timeline`, drawn on row `row` of the strip (with its name
// unless `named` is false: a case's second panel).
std::string laneSvg(const ConnectionTimeline& timeline, std::size_t index, std::size_t row,
                    const Strip& strip, bool named = true) {
  const TimelineLane& lane = timeline.lanes[index];
  // The middle of the lane's row: with the top at 42, row 1 lies at 42 + 1.5 * 20 = 72. The row is
  // the place within this strip, while laneId comes from the index in the timeline and so stays
  // the same from strip to strip.
  const double mid = strip.top + (static_cast<double>(row) + 0.5) * kLaneHeight;
  const std::string laneId = std::to_string(index + 1);
  std::string body = "<g class=\"lane\" data-lane=\"" + laneId + "\">";
  if (named) {
    body += "<text class=\"lane-name\" x=\"" + num(kLeft - 8) + "\" y=\"" + num(mid + 4) + "\">" +
            xmlText(lane.name) + "</text>";
  }
  const double a = std::max(lane.marks.front().at, strip.from);
  const double b = std::min(lane.marks.back().at, strip.to);
  // In a zoomed panel a lane may begin after the panel ends; its line would then run backwards, so
  // it is left out and the lane's row stays empty.
  if (a <= b) {
    body += "<line class=\"life\" x1=\"" + num(strip.xOf(a)) + "\" y1=\"" + num(mid) + "\" x2=\"" +
            num(strip.xOf(b)) + "\" y2=\"" + num(mid) + "\"/>";
  }
  body += laneJoins(lane, strip, mid);
  for (const TimelineMark& mark : lane.marks) {
    if (strip.holds(mark.at)) body += markSvg(lane, laneId, mark, strip, mid);
  }
  return body + "</g>";
}

// One panel of a case: `span` seconds from `origin`, ticks every `tick`,
// drawn from `left` over `width` pixels.
struct Panel {
  double span, tick, left, width;
  const char* kind;  // "zoom" or "whole"
  std::string caption;
};

// A case's lanes with marks in `timeline`, the time of its first mark, and
// the seconds of all its marks from there.
struct CaseMarks {
  std::vector<std::size_t> lanes;
  double origin = 0;
  std::vector<double> seconds;
};

CaseMarks caseMarks(const ConnectionTimeline& timeline, const TimelineGroup& group) {
  CaseMarks found;
  // Tells whether origin holds a real time yet; its initial 0 would otherwise win the minimum over
  // later first marks.
  bool any = false;
  for (const std::size_t index : group.lanes) {
    if (index >= timeline.lanes.size() || timeline.lanes[index].marks.empty()) continue;
    const double first = timeline.lanes[index].marks.front().at;
    found.origin = any ? std::min(found.origin, first) : first;
    any = true;
    found.lanes.push_back(index);
  }
  // A second pass, because the origin is not final until each lane of the group has been seen.
  for (const std::size_t index : found.lanes) {
    for (const TimelineMark& mark : timeline.lanes[index].marks) {
      found.seconds.push_back(mark.at - found.origin);
    }
  }
  return found;
}

// One case: its name (a link to its row), then its lanes in each panel.
std::string caseSvg(const ConnectionTimeline& timeline, const TimelineGroup& group,
                    const std::vector<TimelineRow>& rows, double& y) {
  const CaseMarks marks = caseMarks(timeline, group);
  // A case with nothing to draw leaves y as it was, so it takes up no space.
  if (marks.lanes.empty()) return "";
  const GroupScale scale = groupScale(marks.seconds);
  std::vector<Panel> panels;
  if (scale.zoom > 0) {
    // The zoom covers 250 pixels from 110, and after a gap of 40 the whole case starts at 400 and
    // runs to the same right edge as a single panel.
    const double wholeLeft = kLeft + kZoomWidth + kPanelGap;
    panels.push_back(
        Panel{scale.zoom, scale.zoomTick, kLeft, kZoomWidth, "zoom", "its start, zoomed"});
    panels.push_back(Panel{scale.whole, scale.wholeTick, wholeLeft,
                           kPlotWidth - kZoomWidth - kPanelGap, "whole", "the whole case"});
  } else {
    panels.push_back(Panel{scale.whole, scale.wholeTick, kLeft, kPlotWidth, "whole", ""});
  }
  const bool failed = group.row >= 0 && static_cast<std::size_t>(group.row) < rows.size() &&
                      rows[static_cast<std::size_t>(group.row)].failed;
  const double top = y + kCaseHeight + kAxisHeight;
  const double height = static_cast<double>(marks.lanes.size()) * kLaneHeight;
  std::string body = "<g class=\"case\" data-case=\"" + xmlText(group.name) + "\" data-row=\"" +
                     std::to_string(group.row) + "\"><a class=\"case-name" +
                     (failed ? " failed" : "") + "\" href=\"#row-" + std::to_string(group.row) +
                     "\"><text class=\"case-name\" x=\"4\" y=\"" + num(y + kCaseHeight - 4) +
                     "\">" + xmlText(group.name) + "</text></a>";
  for (std::size_t p = 0; p < panels.size(); ++p) {
    const Panel& panel = panels[p];
    // Marked as the last strip so that a mark exactly at the panel's end is kept. Marks beyond the
    // zoomed span fail holds() and appear in the other panel alone. Tooltips count from the case's
    // first mark, as the axis does.
    const Strip strip{marks.origin, marks.origin + panel.span, true, top,
                      height,       panel.width / panel.span,  rows, panel.left,
                      marks.origin};
    body += "<g class=\"panel\" data-panel=\"" + std::string(panel.kind) + "\">";
    if (!panel.caption.empty()) {
      body += "<text class=\"panel-name\" x=\"" + num(panel.left + panel.width) + "\" y=\"" +
              num(y + kCaseHeight - 4) + "\">" + panel.caption + "</text>";
    }
    body += "<line class=\"axis\" x1=\"" + num(panel.left) + "\" y1=\"" + num(top) + "\" x2=\"" +
            num(panel.left + panel.width) + "\" y2=\"" + num(top) + "\"/>";
    // groupScale made the span a whole number of ticks, so the last tick falls on the panel's
    // right end.
    const long long ticks = std::llround(panel.span / panel.tick);
    for (long long k = 0; k <= ticks; ++k) {
      const double at = static_cast<double>(k) * panel.tick;
      const double x = strip.xOf(marks.origin + at);
      // The ends' labels inside their panel: clear of the other panel and
      // of the page's edge.
      const char* anchor = k == 0 ? " start" : k == ticks ? " end" : "";
      body += "<line class=\"tick\" x1=\"" + num(x) + "\" y1=\"" + num(top - 4) + "\" x2=\"" +
              num(x) + "\" y2=\"" + num(top + height) + "\"/><text class=\"tick" + anchor +
              "\" x=\"" + num(x) + "\" y=\"" + num(top - 7) + "\">" +
              caseSecondsLabel(at, panel.tick, panel.span) + "</text>";
    }
    for (std::size_t row = 0; row < marks.lanes.size(); ++row) {
      // Lane names stand left of the first panel; the second shares its rows and needs none.
      body += laneSvg(timeline, marks.lanes[row], row, strip, p == 0);
    }
    body += "</g>";
  }
  // Moves y past this case for the next one: with two lanes it grows by 18 + 20 + 40 + 14 = 92.
  y = top + height + kStripGap;
  return body + "</g>";
}

// The timeline case by case.
std::string groupedSvg(const ConnectionTimeline& timeline, const std::vector<TimelineRow>& rows) {
  std::string body = markKey(timeline);
  double y = kLegendHeight;
  for (const TimelineGroup& group : timeline.groups) body += caseSvg(timeline, group, rows, y);
  return "<svg class=\"timeline\" xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " +
         num(kTimelineWidth) + " " + num(y) + "\" role=\"img\" aria-label=\"timeline of " +
         std::to_string(timeline.groups.size()) + " cases, each on its own time scale\">" + body +
         "</svg>";
}

}  // namespace

GroupScale groupScale(std::vector<double> seconds) {
  // The marks come lane by lane, so they are sorted before gaps between neighbours mean anything;
  // the vector is taken by value for this.
  std::sort(seconds.begin(), seconds.end());
  GroupScale scale;
  const double span = seconds.empty() ? 0 : seconds.back() - seconds.front();
  if (span <= 1.0) {
    scale.wholeTick = tickFor(span, kPlotWidth);
    scale.whole = wholeTicks(span, scale.wholeTick);
    return scale;
  }
  double start = 0;
  // Follows the marks up to the first gap longer than kQuietGapSeconds, which leaves the length of
  // the opening burst in start. It stays 0 when the second mark already comes after such a gap.
  for (std::size_t i = 1; i < seconds.size() && seconds[i] - seconds[i - 1] <= kQuietGapSeconds;
       ++i) {
    start = seconds[i] - seconds.front();
  }
  // A tenth is added so the burst does not end at the panel's edge. A burst of 0.05 s gives 0.055,
  // rounded up to a zoom of 0.1 s; one of 0.95 s would round to 2 and is held at 1. The floor
  // keeps a burst of zero length drawable.
  scale.zoom = std::min(1.0, roundUp(std::max(start * 1.1, 1e-3)));
  scale.zoomTick = tickFor(scale.zoom, kZoomWidth);
  // The tick is chosen first and the zoom then stretched to fit it: 0.5 s with ticks of 0.2
  // becomes 0.6.
  scale.zoom = wholeTicks(scale.zoom, scale.zoomTick);
  scale.wholeTick = tickFor(span, kPlotWidth - kZoomWidth - kPanelGap);
  scale.whole = wholeTicks(span, scale.wholeTick);
  return scale;
}

std::string timelineSvg(const ConnectionTimeline& timeline, const std::vector<TimelineRow>& rows) {
  if (!timeline.groups.empty()) return groupedSvg(timeline, rows);
  const TimelineLayout layout = layoutTimeline(timelineEnd(timeline));
  std::string body = markKey(timeline);
  double y = kLegendHeight;
  for (std::size_t index = 0; index < layout.strips; ++index) {
    const double from = static_cast<double>(index) * layout.stripSeconds;
    const double to = from + layout.stripSeconds;
    const std::vector<std::size_t> shown = lanesShown(timeline, from, to);
    const double top = y + kAxisHeight;
    // A strip in which no lane is alive still gets the height of one, so its axis and passes
    // remain visible.
    const double height = std::max<double>(1, static_cast<double>(shown.size())) * kLaneHeight;
    const Strip strip{from, to, index + 1 == layout.strips, top, height, layout.pixelsPerSecond,
                      rows};
    body += "<g class=\"strip\" data-from=\"" + num(from) + "\">";
    body += stripPasses(timeline, strip) + stripAxis(layout, strip);
    for (std::size_t row = 0; row < shown.size(); ++row) {
      body += laneSvg(timeline, shown[row], row, strip);
    }
    body += "</g>";
    y = top + height + kStripGap;
  }
  return "<svg class=\"timeline\" xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " +
         num(kTimelineWidth) + " " + num(y) + "\" role=\"img\" aria-label=\"timeline of " +
         std::to_string(timeline.lanes.size()) + " client connections\">" + body + "</svg>";
}

std::string timelineLegend(const ConnectionTimeline& timeline, const std::string& rowNoun) {
  const std::string noun = xmlText(rowNoun);
  std::string html =
      timeline.groups.empty()
          ? "<p class=\"legend\">Each lane is one client connection, from its connect to "
            "its end; time runs left to right, in seconds since the run began. A mark's "
            "tooltip says when it happened, what it is, its " +
                noun + " and its bytes.</p>\n<dl class=\"legend\">"
          : "<p class=\"legend\">Each " + noun +
                " is drawn on its own: a lane for each connection it served, from its "
                "connect to its end; time runs left to right from the " +
                noun + "'s first event (in milliseconds when it is over within a second). A " +
                noun +
                " that lasts more than a second is drawn twice: its start, zoomed, on the "
                "left, and the whole " +
                noun +
                " on the right. A mark's tooltip says when it happened, what it is, "
                "its " +
                noun + " and its bytes.</p>\n<dl class=\"legend\">";
  // Escapes the meaning but not the name, because the last entry's name carries markup. That entry
  // therefore passes rowNoun as it came: the already escaped noun would be escaped twice.
  const auto entry = [&](const std::string& name, const std::string& meaning) {
    html += "<div><dt>" + name + "</dt><dd>" + xmlText(meaning) + "</dd></div>";
  };
  for (const KindWords& words : kKinds) entry(words.text, words.meaning);
  if (!timeline.grids.empty()) {
    // The period serves as its own tick, so 0.5 reads "0.5 s" and 2 reads "2 s". It is taken from
    // the first grid.
    entry("station pass",
          "the stripes behind the lanes: the station's passes of " +
              secondsLabel(timeline.grids.front().period, timeline.grids.front().period) +
              ", counted from a session's first reply");
  }
  entry("<span class=\"failed\">red</span>",
        "a mark of a failed " + rowNoun + "; it links to the " + rowNoun + "'s row");
  return html + "</dl>";
}

}  // namespace basestation

// The timeline of a run as inline SVG: one lane per client connection on a
// common time axis, its events as marks, and for a station the grid of its
// passes behind them. Long runs wrap into strips so a ten-minute run stays
// as legible as a short one. A run of cases that each have connections of
// their own (the handset suite) is drawn case by case instead, each on its
// own time scale.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace basestation {

enum class MarkKind { kConnect, kAccepted, kRequest, kReply, kClose, kReset };

// "connect", "accepted", "request", "reply", "close", "reset": the mark's
// class on the page.
const char* markKindName(MarkKind kind);
// What the mark is, in a reader's words: "connect", "first reply"...
const char* markKindText(MarkKind kind);

struct TimelineMark {
  double at = 0;  // seconds since the run began
  MarkKind kind = MarkKind::kConnect;
  std::string label;  // what happened, wire-escaped (bytes as wire text)
  int row = -1;       // the report row it belongs to, -1 for none
};

// One client connection.
struct TimelineLane {
  std::string name;
  std::vector<TimelineMark> marks;  // in time order
};

// A station's passes from `from` to `to`, each `period` seconds long.
struct PassGrid {
  double from = 0;
  double to = 0;
  double period = 0;
};

// A case with connections of its own: its lanes (indexes of
// ConnectionTimeline::lanes) drawn together, on the case's own time scale.
struct TimelineGroup {
  std::string name;  // the case id
  int row = -1;      // its report row
  std::vector<std::size_t> lanes;
};

struct ConnectionTimeline {
  std::vector<TimelineLane> lanes;
  std::vector<PassGrid> grids;
  // When there are any, every lane is in one, and the timeline is drawn
  // group by group.
  std::vector<TimelineGroup> groups;
};

// Seconds of the axis one strip shows at most; a longer run wraps.
constexpr double kStripSeconds = 60.0;

// How the axis is laid out: `strips` strips of `stripSeconds` each, a tick
// every `tickSeconds`, at `pixelsPerSecond` on a page of kTimelineWidth.
struct TimelineLayout {
  std::size_t strips = 1;
  double stripSeconds = 1;
  double tickSeconds = 1;
  double pixelsPerSecond = 1;
};
constexpr double kTimelineWidth = 960;
// Ticks and their labels are at least this far apart.
constexpr double kMinTickPixels = 56;

// The layout for a run whose last event is at `end` seconds.
TimelineLayout layoutTimeline(double end);

// A group's time scale: seconds from its first mark. A group longer than a
// second is drawn twice side by side: a zoom on its start (the marks before
// its first pause of kQuietGapSeconds, at most its first second) and the whole.
constexpr double kQuietGapSeconds = 0.5;
struct GroupScale {
  double whole = 0;  // the whole panel's span, a round number of ticks
  double wholeTick = 1;
  double zoom = 0;  // the zoom's span; 0 for none
  double zoomTick = 1;
};
// The scale of a group whose marks are at `seconds` from its first.
GroupScale groupScale(std::vector<double> seconds);

// What the timeline knows of the report row a mark belongs to.
struct TimelineRow {
  std::string name;  // named in its marks' tooltips
  bool failed = false;
};

// The timeline as one <svg> element. Each mark's tooltip says when, on which
// lane, what it is and the name of its row (`rows[row]`); a mark whose row
// failed is highlighted and links to "#row-ROW". Every text is escaped for
// HTML.
std::string timelineSvg(const ConnectionTimeline& timeline, const std::vector<TimelineRow>& rows);

// The legend that goes with the timeline, as HTML: what a lane is and what
// each mark means, the rows named by `rowNoun` ("case", "exchange").
std::string timelineLegend(const ConnectionTimeline& timeline, const std::string& rowNoun);

}  // namespace basestation

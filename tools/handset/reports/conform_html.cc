#include "tools/handset/reports/conform_html.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "tools/handset/cli/exit_status.h"
#include "tools/handset/output/output.h"
#include "tools/handset/reports/conform_report.h"
#include "tools/handset/wire/station_timing.h"
#include "tools/handset/wire/wire_text.h"

namespace basestation {

namespace {

// A client's event of a case's wire log, with the row its mark leads to.
struct Event {
  double at;
  int client;
  const WireEvent* event;
  int row;
};

RowTone toneOf(Verdict verdict) {
  switch (verdict) {
    case Verdict::kOk:
      return RowTone::kPassed;
    case Verdict::kNonStrict:
    case Verdict::kInformational:
      return RowTone::kNotice;
    case Verdict::kBlocked:
      return RowTone::kSkipped;
    case Verdict::kFailed:
      break;
  }
  return RowTone::kFailed;
}

struct Lane {
  std::string name;
  std::size_t session;  // shown session by session, each client in order
  int client;
  double connectedAt;
  std::vector<TimelineMark> marks;
  bool answered = false;
};

// A station's run as the timeline shows it: its clients, and the time of its
// first reply and of its last event.
struct Session {
  std::set<int> clients;
  double firstReply = -1;
  double last = 0;
};

struct Timeline {
  std::vector<Lane> lanes;
  std::map<int, std::vector<std::size_t>> lanesOf;  // each client's lanes, in order
  std::map<int, int> connects;
  std::vector<Session> sessions;
};

ReportRow rowOf(const CaseResult& result) {
  ReportRow row;
  row.name = result.suiteCase->id;
  row.title = result.suiteCase->rule;
  row.result = verdictName(result.verdict);
  row.tone = toneOf(result.verdict);
  row.seconds = result.seconds;
  row.message = result.message;
  row.expected = result.shownExpected();
  row.received = result.shownReceived();
  row.wireLog = result.wireLog.text();
  // As the text report's "rule:" and "reproduce:" lines give them.
  row.rule = resultRule(result);
  row.reproduce = result.reproduce;
  return row;
}

// Adds a row a result, and gathers the clients' events in time order (an
// event copied into several logs once) and the replies the failed schedule
// cases name.
void addRows(const std::vector<CaseResult>& results, ReportModel& model, std::vector<Event>& events,
             std::vector<Event>& served) {
  std::map<std::string, std::size_t> seen;  // an event copied into several logs counts once
  for (const CaseResult& result : results) {
    const int index = model.addRow(rowOf(result));
    const bool rowFailed = result.verdict == Verdict::kFailed;
    for (const WireEvent& wire : result.wireLog.events()) {
      // The station's end and a cut belong to no client's lane.
      if (wire.act == WireAct::kStationEnded || wire.act == WireAct::kCut) continue;
      const Event event{eventSeconds(wire), wire.client, &wire, index};
      if (wire.act == WireAct::kServed) {
        if (rowFailed) served.push_back(event);
        continue;
      }
      const auto [found, added] = seen.emplace(eventLine(wire), events.size());
      if (added) {
        events.push_back(event);
      } else if (rowFailed) {
        events[found->second].row = index;  // the failure is what the mark should lead to
      }
    }
  }
  std::stable_sort(events.begin(), events.end(),
                   [](const Event& a, const Event& b) { return a.at < b.at; });
}

// The lane of `event`'s client: a new one where it connects (or is first
// seen), in a new session where one of the session's clients connects again.
Lane& laneOf(Timeline& timeline, const Event& event) {
  std::vector<std::size_t>& own = timeline.lanesOf[event.client];
  if (event.event->act == WireAct::kConnected || own.empty()) {
    const int count = ++timeline.connects[event.client];
    // A session ends where one of its clients connects again: a station of
    // its own, or the next run of the same one.
    std::vector<Session>& sessions = timeline.sessions;
    if (sessions.empty() || sessions.back().clients.count(event.client) != 0) {
      sessions.push_back(Session{});
    }
    sessions.back().clients.insert(event.client);
    timeline.lanes.push_back(Lane{"client " + std::to_string(event.client) +
                                      (count > 1 ? " (" + std::to_string(count) + ")" : ""),
                                  sessions.size(),
                                  event.client,
                                  event.at,
                                  {},
                                  false});
    own.push_back(timeline.lanes.size() - 1);
  }
  return timeline.lanes[own.back()];
}

// The mark of `event` on `lane`, if it has one: false for words of the
// suite's own and a close by the client.
bool markOf(const Event& event, Lane& lane, Session& session, TimelineMark& mark) {
  const WireEvent& wire = *event.event;
  mark = TimelineMark{event.at, MarkKind::kConnect, eventWhat(wire), event.row};
  switch (wire.act) {
    case WireAct::kConnected:
      return true;
    case WireAct::kRequest:
      mark.kind = MarkKind::kRequest;
      mark.label = escape(wire.bytes);
      return true;
    case WireAct::kReply:
      mark.kind = lane.answered ? MarkKind::kReply : MarkKind::kAccepted;
      mark.label = escape(wire.bytes);
      lane.answered = true;
      if (session.firstReply < 0) session.firstReply = event.at;
      return true;
    case WireAct::kClose:
    case WireAct::kHalfClose:
    case WireAct::kClosedByStation:
      mark.kind = MarkKind::kClose;
      return true;
    case WireAct::kReset:
    case WireAct::kFailed:
      mark.kind = MarkKind::kReset;
      return true;
    case WireAct::kClosedByClient:
    case WireAct::kServed:
    case WireAct::kNote:
    case WireAct::kStationEnded:
    case WireAct::kCut:
      break;
  }
  return false;
}

Timeline timelineOf(const std::vector<Event>& events) {
  Timeline timeline;
  for (const Event& event : events) {
    Lane& lane = laneOf(timeline, event);
    Session& session = timeline.sessions.back();
    session.last = event.at;
    TimelineMark mark;
    if (markOf(event, lane, session, mark)) lane.marks.push_back(mark);
  }
  return timeline;
}

// A failed schedule case leads to the replies it names.
void markServed(const std::vector<Event>& served, Timeline& timeline) {
  for (const Event& event : served) {
    const auto own = timeline.lanesOf.find(event.client);
    if (own == timeline.lanesOf.end()) continue;
    Lane* lane = nullptr;
    for (const std::size_t index : own->second) {
      if (timeline.lanes[index].connectedAt <= event.at) lane = &timeline.lanes[index];
    }
    if (lane == nullptr) continue;
    TimelineMark* nearest = nullptr;
    for (TimelineMark& mark : lane->marks) {
      if ((mark.kind == MarkKind::kReply || mark.kind == MarkKind::kAccepted) &&
          (nearest == nullptr ||
           std::fabs(mark.at - event.at) < std::fabs(nearest->at - event.at))) {
        nearest = &mark;
      }
    }
    if (nearest != nullptr && std::fabs(nearest->at - event.at) < 0.5) nearest->row = event.row;
  }
}

// The lanes session by session, each client in order, and behind each
// session the station's passes from its first reply.
void addTimeline(const Timeline& timeline, ReportModel& model, double pace) {
  std::vector<const Lane*> order;
  for (const Lane& lane : timeline.lanes) order.push_back(&lane);
  std::stable_sort(order.begin(), order.end(), [](const Lane* a, const Lane* b) {
    return a->session != b->session ? a->session < b->session : a->client < b->client;
  });
  for (const Lane* lane : order) {
    const std::size_t index = model.addLane(lane->name);
    for (const TimelineMark& mark : lane->marks) {
      model.addMark(index, mark.at, mark.kind, mark.label, mark.row);
    }
  }
  for (const Session& session : timeline.sessions) {
    if (session.firstReply >= 0 && session.last > session.firstReply) {
      model.addPassGrid(session.firstReply, session.last, Pace(pace).pass());
    }
  }
}

// Each case a group of its own, a lane per connection it served: nothing
// of one case is drawn in another's lanes.
void addCaseByCase(const std::vector<CaseResult>& results, ReportModel& model) {
  for (const CaseResult& result : results) {
    const int row = model.addRow(rowOf(result));
    const int group = static_cast<int>(model.addGroup(result.suiteCase->id, row));
    std::map<int, std::pair<std::size_t, Lane>> lanes;  // by connection: its lane
    Session session;
    for (const WireEvent& wire : result.wireLog.events()) {
      if (wire.act == WireAct::kStationEnded || wire.act == WireAct::kCut) continue;
      auto found = lanes.find(wire.client);
      if (found == lanes.end()) {
        const std::string name = "connection " + std::to_string(wire.client);
        found =
            lanes
                .emplace(wire.client,
                         std::make_pair(model.addLane(name, group),
                                        Lane{name, 0, wire.client, eventSeconds(wire), {}, false}))
                .first;
      }
      TimelineMark mark;
      if (!markOf(Event{eventSeconds(wire), wire.client, &wire, row}, found->second.second, session,
                  mark)) {
        continue;
      }
      model.addMark(found->second.first, mark.at, mark.kind, mark.label, mark.row,
                    result.verdict == Verdict::kFailed);
    }
  }
}

}  // namespace

void fillConformReport(const std::vector<CaseResult>& results, ReportModel& model, bool caseByCase,
                       double pace) {
  model.rowsHeading = "Cases";
  if (caseByCase) {
    addCaseByCase(results, model);
    return;
  }
  std::vector<Event> events, served;
  addRows(results, model, events, served);
  Timeline timeline = timelineOf(events);
  markServed(served, timeline);
  addTimeline(timeline, model, pace);
}

int writeConformHtml(const std::string& path, const std::string& target,
                     const std::vector<CaseResult>& results, double seconds, int status,
                     const ConformPage& page, std::FILE* err, const std::string& verdict) {
  if (path.empty()) return status;
  ReportModel model;
  model.rulesUrl = page.rulesUrl;
  ReportSummary& summary = model.summary;
  summary.heading = "handset conform";
  summary.target = target;
  summary.started = utcNow(seconds);
  summary.version = HANDSET_VERSION;
  summary.seconds = seconds;
  summary.exitStatus = status;
  // The text report's closing line: its counts in its words.
  summary.verdict = verdict.empty() ? conformSummaryLine(results, seconds, page.pace) : verdict;
  fillConformReport(results, model, page.caseByCase, page.pace);
  std::string problem;
  if (writeHtmlReport(model, path, problem)) return status;
  printMessage(err, "conform: --html: " + problem);
  return kExitStation;
}

}  // namespace basestation

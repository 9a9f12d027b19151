#include "tools/handset/reports/conform_html.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <set>

#include "tools/handset/cli/exit_status.h"
#include "tools/handset/output/output.h"
#include "tools/handset/reports/conform_report.h"
#include "tools/handset/suite/timing.h"

namespace basestation {

namespace {

// One line of a case's wire log.
struct Event {
  double at;
  int client;
  std::string what;  // empty: a schedule case's "served" line
  int row;
};

bool parseLine(const std::string& line, int row, Event& event) {
  const char* text = line.c_str();
  char* end = nullptr;
  event.at = std::strtod(text, &end);
  constexpr char kClient[] = " client ";
  if (end == text || std::string(end).compare(0, sizeof kClient - 1, kClient) != 0) return false;
  const char* number = end + sizeof kClient - 1;
  char* after = nullptr;
  const long client = std::strtol(number, &after, 10);
  if (after == number || client <= 0 || (*after != '\0' && *after != ' ')) return false;
  event.client = static_cast<int>(client);
  event.what = *after == ' ' ? std::string(after + 1) : std::string();
  event.row = row;
  return true;
}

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

bool startsWith(const std::string& text, const char* prefix) {
  return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

struct Lane {
  std::string name;
  std::size_t session;  // shown session by session, each client in order
  int client;
  double connectedAt;
  std::vector<TimelineMark> marks;
  bool answered = false;
};

}  // namespace

void fillConformReport(const std::vector<CaseResult>& results, ReportModel& model) {
  model.rowsHeading = "Cases";
  std::vector<Event> events;
  std::vector<Event> served;
  std::map<std::string, std::size_t> seen;  // a line copied into several logs counts once
  std::vector<bool> failed;
  for (const CaseResult& result : results) {
    ReportRow row;
    row.name = result.suiteCase->id;
    row.title = result.suiteCase->rule;
    row.result = verdictName(result.verdict);
    row.tone = toneOf(result.verdict);
    row.seconds = result.seconds;
    row.message = result.message;
    row.expected = result.shownExpected();
    row.received = result.shownReceived();
    row.wireLog = result.wireLog;
    // As the text report's "rule:" and "reproduce:" lines give them.
    row.rule = resultRule(result);
    row.reproduce = result.reproduce;
    const int index = model.addRow(row);
    const bool rowFailed = result.verdict == Verdict::kFailed;
    std::size_t at = 0;
    while (at < result.wireLog.size()) {
      const std::size_t end = result.wireLog.find('\n', at);
      const std::string line = result.wireLog.substr(at, end - at);
      at = end == std::string::npos ? result.wireLog.size() : end + 1;
      Event event;
      if (!parseLine(line, index, event)) continue;
      if (event.what.empty()) {
        if (rowFailed) served.push_back(event);
        continue;
      }
      const auto [found, added] = seen.emplace(line, events.size());
      if (added) {
        events.push_back(event);
      } else if (rowFailed) {
        events[found->second].row = index;  // the failure is what the mark should lead to
      }
    }
  }
  std::stable_sort(events.begin(), events.end(),
                   [](const Event& a, const Event& b) { return a.at < b.at; });

  std::vector<Lane> lanes;
  std::map<int, std::vector<std::size_t>> lanesOf;  // each client's lanes, in order
  std::map<int, int> connects;
  struct Session {
    std::set<int> clients;
    double firstReply = -1;
    double last = 0;
  };
  std::vector<Session> sessions;
  for (const Event& event : events) {
    std::vector<std::size_t>& own = lanesOf[event.client];
    // "connected to station N" where stations ran side by side.
    const bool connect = event.what == "connected" || startsWith(event.what, "connected to ");
    if (connect || own.empty()) {
      const int count = ++connects[event.client];
      // A session ends where one of its clients connects again: a station of
      // its own, or the next run of the same one.
      if (sessions.empty() || sessions.back().clients.count(event.client) != 0) {
        sessions.push_back(Session{});
      }
      sessions.back().clients.insert(event.client);
      lanes.push_back(Lane{"client " + std::to_string(event.client) +
                               (count > 1 ? " (" + std::to_string(count) + ")" : ""),
                           sessions.size(),
                           event.client,
                           event.at,
                           {},
                           false});
      own.push_back(lanes.size() - 1);
    }
    Session& session = sessions.back();
    session.last = event.at;
    Lane& lane = lanes[own.back()];
    MarkKind kind;
    std::string label = event.what;
    if (connect) {
      kind = MarkKind::kConnect;
    } else if (startsWith(event.what, "> ")) {
      kind = MarkKind::kRequest;
      label = event.what.substr(2);
    } else if (startsWith(event.what, "< ")) {
      kind = lane.answered ? MarkKind::kReply : MarkKind::kAccepted;
      lane.answered = true;
      label = event.what.substr(2);
      if (session.firstReply < 0) session.firstReply = event.at;
    } else if (event.what == "close" || event.what == "half-close" ||
               event.what == "closed by the station") {
      kind = MarkKind::kClose;
    } else if (event.what == "reset" || startsWith(event.what, "connection failed") ||
               startsWith(event.what, "send failed")) {
      kind = MarkKind::kReset;
    } else {
      continue;
    }
    lane.marks.push_back(TimelineMark{event.at, kind, label, event.row});
  }
  // A failed schedule case leads to the replies it names.
  for (const Event& event : served) {
    const auto own = lanesOf.find(event.client);
    if (own == lanesOf.end()) continue;
    Lane* lane = nullptr;
    for (const std::size_t index : own->second) {
      if (lanes[index].connectedAt <= event.at) lane = &lanes[index];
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
  std::vector<const Lane*> order;
  for (const Lane& lane : lanes) order.push_back(&lane);
  std::stable_sort(order.begin(), order.end(), [](const Lane* a, const Lane* b) {
    return a->session != b->session ? a->session < b->session : a->client < b->client;
  });
  for (const Lane* lane : order) {
    const std::size_t index = model.addLane(lane->name);
    for (const TimelineMark& mark : lane->marks) {
      model.addMark(index, mark.at, mark.kind, mark.label, mark.row);
    }
  }
  for (const Session& session : sessions) {
    if (session.firstReply >= 0 && session.last > session.firstReply) {
      model.addPassGrid(session.firstReply, session.last, kPassSeconds);
    }
  }
}

int writeConformHtml(const std::string& path, const std::string& target,
                     const std::vector<CaseResult>& results, double seconds, int status,
                     std::FILE* err) {
  if (path.empty()) return status;
  ReportModel model;
  ReportSummary& summary = model.summary;
  summary.heading = "handset conform";
  summary.target = target;
  summary.started = utcNow(seconds);
  summary.version = HANDSET_VERSION;
  summary.seconds = seconds;
  summary.exitStatus = status;
  // The text report's closing line: its counts in its words.
  summary.verdict = conformSummaryLine(results, seconds);
  fillConformReport(results, model);
  std::string problem;
  if (writeHtmlReport(model, path, problem)) return status;
  printMessage(err, "conform: --html: " + problem);
  return kExitStation;
}

}  // namespace basestation

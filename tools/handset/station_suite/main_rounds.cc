#include "tools/handset/station_suite/main_rounds.h"

#include <algorithm>

#include "tools/handset/wire/station_timing.h"

namespace basestation {

namespace {

// Leaves in `served` only the replies to clients still alive; says whose
// turns the cases are judged on then, or nothing when none was lost.
std::string keepAlive(const MainStage& stage, std::vector<Served>& served) {
  if (stage.lost.empty()) return "";
  std::vector<Served> live;
  for (const Served& s : served) {
    if (stage.lost.count(s.client) == 0) live.push_back(s);
  }
  served = live;
  std::string alive = "; judged on the " + std::to_string(stage.lines.size() - stage.lost.size()) +
                      " clients still alive:";
  for (const auto& [client, cause] : stage.lost) {
    alive += " client " + std::to_string(client) + " lost its connection " +
             (cause.empty() ? "while it asked for its turns" : "in " + cause) + ",";
  }
  alive.pop_back();
  return alive;
}

// Judges one schedule case on the `count` replies of the first rounds
// (`seen`), of which `alive` says whose were kept.
void judgeRounds(const MainStage& stage, CaseResult& result, Evidence& seen, std::size_t count,
                 const std::vector<Served>& served, const std::string& alive) {
  if (count < stage.window) {
    failOrBlock(result, "only " + std::to_string(count) + " of the " +
                            std::to_string(stage.window) + " replies of the first rounds came");
    return;
  }
  seen.rounds.served = served;
  if (served.size() < 3) {
    result.block(stage.lost.begin()->second, "too few clients still alive to judge" + alive);
    return;
  }
  judge(result, seen);
  if (!alive.empty() && result.verdict != Verdict::kBlocked) {
    result.message += (result.message.empty() ? alive.substr(2) : alive);
  }
}

// Judges the schedule cases from the first rounds of replies.
void judgeSchedule(MainStage& stage) {
  if (stage.schedule.empty()) return;
  std::vector<Served> served = stage.served.snapshot();
  served.resize(std::min(served.size(), stage.window));
  Evidence seen;
  seen.pace = stage.station.pace();
  seen.rounds.clients = stage.lines.size();
  seen.rounds.firstConnected = secondsBetween(stage.origin, stage.lines[0]->connectedAt());
  const WireLog timeline = timelineLog(served);
  const std::size_t count = served.size();
  seen.rounds.lost = stage.lost;
  const std::string alive = keepAlive(stage, served);
  for (CaseResult* result : stage.schedule) {
    result->wireLog = timeline;
    result->seconds = count > 0 ? served[count - 1].at : 0;
    judgeRounds(stage, *result, seen, count, served, alive);
  }
}

}  // namespace

void judgeFirstSession(MainStage& stage) {
  judgeSchedule(stage);
  if (stage.served.size() == 0 && !stage.station.own() && stage.closedUnanswered) {
    stage.station.runError(
        "the station at " + stage.station.where() +
        " closed the connection before any reply: it was not fresh (a client that left it "
        "ended its run) or it had ended; start a fresh station and run the suite again");
  }
  stage.decideHeld();
  stage.results.decide(stage.schedule);
  if (stage.served.size() == 0 && stage.station.own()) {
    // Fresh stations of the same command would keep every later client
    // waiting just as long.
    stage.station.refuseLater(
        "the station answered no request in the first session: the "
        "sessions after it are not started");
  }
}

}  // namespace basestation

// The results of one run of the station suite, one slot per selected case,
// on the board the sessions decide them on, found by what their cases
// observe; their settling before their rows are printed; and the call that
// hands a judged case what its session saw.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "tools/handset/station_suite/case.h"
#include "tools/handset/suite/board.h"
#include "tools/handset/suite/case_result.h"

namespace basestation {

class Results : public Board {
 public:
  explicit Results(const std::vector<const ConformCase*>& cases);

  // The wire cases, in table order.
  std::vector<CaseResult*> wireCases();
  // The judged cases that need `observation`; the first, or nullptr.
  std::vector<CaseResult*> observing(Observation observation);
  CaseResult* find(Observation observation);
};

// Settles the decided results [settled, upTo) of `results` before their rows
// are printed: OK is only ever said of what was seen, so a case none of the
// sessions saw is BLOCKED for `whyUnseen`; a FAILED wire case gets the
// command line that reproduces it against `host`:`port`. Returns `upTo`.
std::size_t settle(std::vector<CaseResult>& results, std::size_t settled, std::size_t upTo,
                   const std::string& whyUnseen, const std::string& host, int port);

// Judges a judged case on what its session saw.
void judge(CaseResult& result, const Evidence& seen);

// A failure a session saw: FAILED, or BLOCKED when the run is being
// interrupted, since the interruption caused it.
void failOrBlock(CaseResult& result, const std::string& why);

// Fails (or blocks, see failOrBlock) every case of `results` that a session
// could not run.
void failAll(const std::vector<CaseResult*>& results, const std::string& why);
// Blocks every case of `results`: `why` kept their session from running.
void blockAll(const std::vector<CaseResult*>& results, const std::string& why);

// The cases among `cases` that were selected (not null).
std::vector<CaseResult*> selected(std::initializer_list<CaseResult*> cases);

}  // namespace basestation

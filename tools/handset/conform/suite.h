// The suite: every case, grouped, in the order they are listed and reported,
// and the selection of cases by pattern.
#pragma once

#include <string>
#include <vector>

#include "tools/handset/conform/case.h"

namespace basestation {

// Every case, grouped, in the order they are listed and reported.
const std::vector<ConformCase>& conformCases();

// The group of a case id, the part before its first dot.
std::string caseGroup(const std::string& id);

// The title of a group id, for reports.
std::string groupTitle(const std::string& group);

// The cases `pattern` selects: shell wildcards (* and ?) over the ids,
// several patterns separated by commas; a pattern without a dot also
// matches a whole group; a pattern after ! leaves out what it matches (from
// every case when all are such). The empty pattern selects every case; an
// empty item among several selects none.
std::vector<const ConformCase*> selectCases(const std::string& pattern);
// The same selection over another table of cases (the handset suite's).
std::vector<const ConformCase*> selectCasesFrom(const std::vector<ConformCase>& cases,
                                                const std::string& pattern);

// True when `pattern` holds an empty item ("wire,", ","): a slip, refused.
bool emptyCasesItem(const std::string& pattern);

}  // namespace basestation

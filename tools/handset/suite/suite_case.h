// What every case of either conformance suite has, whatever checks it: its
// id (GROUP.NAME), the rule it is named after, the rule in words and its
// group's title; and the selection of cases by pattern. Each suite attaches
// its own check to it (the station suite's ConformCase, the handset suite's
// ClientCase).
#pragma once

#include <string>
#include <vector>

namespace basestation {

struct SuiteCase {
  std::string id;          // GROUP.NAME
  std::string ruleId;      // the rule it is named after: docs/protocol.md#ruleId
  std::string rule;        // the rule it checks, in words
  std::string groupTitle;  // the title of its group, before the group's first row
};

// The group of a case id, the part before its first dot.
std::string caseGroup(const std::string& id);

// Where the reference explains a case's rule: "docs/protocol.md#ID".
std::string rulePointer(const SuiteCase& c);
std::string rulePointer(const std::string& ruleId);

// True when `pattern` holds an empty item ("wire,", ","): a slip, refused.
bool emptyCasesItem(const std::string& pattern);

// Which case ids a --cases pattern selects: shell wildcards (* and ?) over
// the ids, several patterns separated by commas; a pattern without a dot
// also matches a whole group; a pattern after ! leaves out what it matches
// (from every case when all are such). The empty pattern selects every case;
// an empty item among several selects none.
class CasePattern {
 public:
  explicit CasePattern(const std::string& pattern);
  bool selects(const std::string& id) const;

 private:
  std::vector<std::string> taken_, left_;
};

// The cases of `cases` (any type with an `id`) that `pattern` selects, in
// table order.
template <typename Case>
std::vector<const Case*> selectCasesFrom(const std::vector<Case>& cases,
                                         const std::string& pattern) {
  const CasePattern selection(pattern);
  std::vector<const Case*> selected;
  for (const Case& c : cases) {
    if (selection.selects(c.id)) selected.push_back(&c);
  }
  return selected;
}

}  // namespace basestation

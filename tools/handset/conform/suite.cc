/*
 * Builds the table of conformance cases once from the group functions and picks cases out of it by
 * pattern. A selection splits the pattern at commas, sorts the items into taken and left out, then
 * walks the table once, so results keep table order and a case matched twice appears once. What it
 * returns are pointers into the table, which must outlive them unchanged.
 */
#include "tools/handset/conform/suite.h"

#include "tools/handset/conform/cases/groups.h"

namespace basestation {

namespace {

struct Group {
  const char* id;
  const char* title;
  std::vector<ConformCase> (*cases)();
};

// The order here is the order of the whole case table.
constexpr Group kGroups[] = {
    {"wire", "wire", wireGroup},
    {"framing", "framing", framingGroup},
    {"malformed", "malformed input", malformedGroup},
    {"schedule", "schedule and timing", scheduleGroup},
    {"capacity", "capacity", capacityGroup},
    {"end", "end of run", endGroup},
};

// Shell wildcards over `text`, in time linear in the pattern for each
// character of the text: a star that fails to match is only ever moved on
// from the last star seen, never explored again.
bool globMatch(const std::string& pattern, const std::string& text) {
  std::size_t p = 0, t = 0;
  std::size_t star = std::string::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      // The star first stands for nothing; resume remembers where its text began, so it can grow
      // later.
      star = p++;
      resume = t;
    } else if (star != std::string::npos) {
      // Mismatch after a star: let it swallow one more character and retry the rest. For "*ab"
      // over "aab", the second a fails against b, resume becomes 1, and "ab" then matches from
      // there.
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::vector<std::string> patternsOf(const std::string& pattern) {
  std::vector<std::string> patterns;
  std::size_t begin = 0;
  for (;;) {
    const std::size_t comma = pattern.find(',', begin);
    // At the last item comma is npos and the huge count is cut to the end of the string. Empty
    // items are kept: "a,,b" gives "a", "" and "b".
    patterns.push_back(pattern.substr(begin, comma - begin));
    if (comma == std::string::npos) break;
    begin = comma + 1;
  }
  return patterns;
}

}  // namespace

const std::vector<ConformCase>& conformCases() {
  // Built on the first call and never changed after, so pointers to its cases stay valid.
  static const std::vector<ConformCase> cases = [] {
    std::vector<ConformCase> all;
    for (const Group& group : kGroups) {
      for (ConformCase& c : group.cases()) all.push_back(std::move(c));
    }
    return all;
  }();
  return cases;
}

std::string caseGroup(const std::string& id) {
  // An id without a dot is its own group, since substr then takes all of it.
  return id.substr(0, id.find('.'));
}

std::string groupTitle(const std::string& group) {
  for (const Group& g : kGroups) {
    if (group == g.id) return g.title;
  }
  return group;
}

bool emptyCasesItem(const std::string& pattern) {
  // A wholly empty pattern is no slip: it means every case.
  if (pattern.empty()) return false;
  for (const std::string& p : patternsOf(pattern)) {
    if (p.empty() || p == "!") return true;
  }
  return false;
}

std::vector<const ConformCase*> selectCases(const std::string& pattern) {
  return selectCasesFrom(conformCases(), pattern);
}

std::vector<const ConformCase*> selectCasesFrom(const std::vector<ConformCase>& cases,
                                                const std::string& pattern) {
  if (pattern.empty()) return selectCasesFrom(cases, "*");
  std::vector<std::string> taken, left;
  for (const std::string& p : patternsOf(pattern)) {
    if (!p.empty() && p[0] == '!') {
      left.push_back(p.substr(1));
    } else {
      taken.push_back(p);
    }
  }
  if (taken.empty()) taken.push_back("*");  // only exclusions: from every case
  const auto matchesAny = [](const std::vector<std::string>& patterns, const std::string& id) {
    for (const std::string& p : patterns) {
      // "wire" as a wildcard matches just that exact id; the second test is what lets it take in
      // every "wire." case.
      if (globMatch(p, id) || (p.find('.') == std::string::npos && p == caseGroup(id))) {
        return true;
      }
    }
    return false;
  };
  std::vector<const ConformCase*> selected;
  for (const ConformCase& c : cases) {
    // Exclusions win whatever their place in the pattern: "!wire,*" and "*,!wire" select the same
    // cases.
    if (matchesAny(taken, c.id) && !matchesAny(left, c.id)) selected.push_back(&c);
  }
  return selected;
}

}  // namespace basestation

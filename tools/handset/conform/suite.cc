#include "tools/handset/conform/suite.h"

#include "tools/handset/conform/cases/groups.h"

namespace basestation {

namespace {

struct Group {
  const char* id;
  const char* title;
  std::vector<ConformCase> (*cases)();
};

constexpr Group kGroups[] = {
    {"wire", "wire", wireGroup},
    {"framing", "framing", framingGroup},
    {"malformed", "malformed input", malformedGroup},
    {"schedule", "schedule and timing", scheduleGroup},
    {"capacity", "capacity", capacityGroup},
    {"end", "end of run", endGroup},
};

bool globMatch(const char* pattern, const char* text) {
  if (*pattern == '\0') return *text == '\0';
  if (*pattern == '*') {
    for (const char* t = text;; ++t) {
      if (globMatch(pattern + 1, t)) return true;
      if (*t == '\0') return false;
    }
  }
  if (*text == '\0') return false;
  return (*pattern == '?' || *pattern == *text) && globMatch(pattern + 1, text + 1);
}

}  // namespace

const std::vector<ConformCase>& conformCases() {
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
  return id.substr(0, id.find('.'));
}

std::string groupTitle(const std::string& group) {
  for (const Group& g : kGroups) {
    if (group == g.id) return g.title;
  }
  return group;
}

std::vector<const ConformCase*> selectCases(const std::string& pattern) {
  std::vector<std::string> patterns;
  std::size_t begin = 0;
  for (;;) {
    const std::size_t comma = pattern.find(',', begin);
    patterns.push_back(pattern.substr(begin, comma - begin));
    if (comma == std::string::npos) break;
    begin = comma + 1;
  }
  std::vector<const ConformCase*> selected;
  for (const ConformCase& c : conformCases()) {
    for (const std::string& p : patterns) {
      if (p.empty() || globMatch(p.c_str(), c.id.c_str()) ||
          (p.find('.') == std::string::npos && p == caseGroup(c.id))) {
        selected.push_back(&c);
        break;
      }
    }
  }
  return selected;
}

}  // namespace basestation

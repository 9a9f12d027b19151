/*
 * Splits comma-separated case patterns and matches ids against them. CasePattern sorts the items
 * once into those that take and those that leave out; selects() needs a match among the first and
 * none among the second, so an exclusion wins wherever it stands in the list.
 */
#include "tools/handset/suite/suite_case.h"

namespace basestation {

namespace {

// Shell wildcards over `text`, in time linear in the pattern for each
// character of the text: a star that fails to match is only ever moved on
// from the last star seen, never explored again.
bool globMatch(const std::string& pattern, const std::string& text) {
  std::size_t p = 0, t = 0;
  // `resume` is where the text goes on after what the star has taken. For "*.b" on "a.a.b" the
  // star takes "a", then "a.", then "a.a", where ".b" fits the rest.
  std::size_t star = std::string::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (star != std::string::npos) {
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
    // Without a further comma the count is still larger than what remains, so substr takes the
    // rest: "wire," gives "wire" and an empty item.
    patterns.push_back(pattern.substr(begin, comma - begin));
    if (comma == std::string::npos) break;
    begin = comma + 1;
  }
  return patterns;
}

bool matchesAny(const std::vector<std::string>& patterns, const std::string& id) {
  for (const std::string& p : patterns) {
    // "wire" fits "wire.x" by its group, not as a wildcard, which must cover the whole id.
    if (globMatch(p, id) || (p.find('.') == std::string::npos && p == caseGroup(id))) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::string caseGroup(const std::string& id) {
  return id.substr(0, id.find('.'));
}

std::string rulePointer(const std::string& ruleId) {
  return "docs/protocol.md#" + ruleId;
}

std::string rulePointer(const SuiteCase& c) {
  return rulePointer(c.ruleId);
}

bool emptyCasesItem(const std::string& pattern) {
  if (pattern.empty()) return false;
  for (const std::string& p : patternsOf(pattern)) {
    if (p.empty() || p == "!") return true;
  }
  return false;
}

CasePattern::CasePattern(const std::string& pattern) {
  for (const std::string& p : patternsOf(pattern.empty() ? "*" : pattern)) {
    if (!p.empty() && p[0] == '!') {
      left_.push_back(p.substr(1));
    } else {
      taken_.push_back(p);
    }
  }
  // "!wire.*" alone thus becomes "*" taken and "wire.*" left out.
  if (taken_.empty()) taken_.push_back("*");  // only exclusions: from every case
}

bool CasePattern::selects(const std::string& id) const {
  return matchesAny(taken_, id) && !matchesAny(left_, id);
}

}  // namespace basestation

// The handset's replies as it prints them during a run, readable or as JSON,
// each checked against the reply a tester expected.
#pragma once

#include <cstdio>
#include <string>

#include "tools/handset/cli/command_line.h"
#include "tools/handset/cli/request_grammar.h"
#include "tools/handset/wire/request_reply.h"

namespace basestation {

// Prints replies on `out` and their mismatches on `err`.
class ReplyPrinter {
 public:
  ReplyPrinter(const Options& options, std::FILE* out, std::FILE* err)
      : options_(options), out_(out), err_(err) {}

  // Prints the reply to `request`; `line` is its script line (0 for the
  // command line), `where` names it in mismatch reports, `reconnected` tells
  // that it came over a new connection. False on a mismatch.
  bool print(const Request& request, const RequestReply& exchange, int line,
             const std::string& where, bool reconnected);

 private:
  const Options& options_;
  std::FILE* out_;
  std::FILE* err_;
};

}  // namespace basestation

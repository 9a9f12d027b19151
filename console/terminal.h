// Whether a standard stream is an interactive terminal, so tools show
// progress to people and keep piped output clean.
#pragma once

#include <cstdio>

namespace basestation {

// True when `stream` writes to a terminal.
bool isTerminal(std::FILE* stream);

}  // namespace basestation

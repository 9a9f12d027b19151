// The handset's exit statuses, as --help and handset(1) state them: the one
// contract every command keeps with the shell that runs it.
#pragma once

namespace basestation {

// 0: every reply received (and as expected).
constexpr int kExitOk = 0;
// 1: the station refused, closed or did not answer in time, a reply differed
// from the expected one, a decoded text was malformed, or output was lost.
constexpr int kExitStation = 1;
// 2: bad usage.
constexpr int kExitUsage = 2;
// 130: Ctrl-C, as a shell reports a process its interrupt ended.
constexpr int kExitInterrupted = 130;
// 143: SIGTERM, as a shell reports a process it ended (conform stops its
// stations and writes its reports first; serve writes its reports).
constexpr int kExitTerminated = 143;

}  // namespace basestation

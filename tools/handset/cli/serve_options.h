// The pace of `handset serve`'s split replies: its player keeps it, and
// --help states it, so it sits where the command line can read it.
#pragma once

namespace basestation {

// serve's directive `pieces N` sends a reply's pieces this far apart, so
// each arrives on its own.
constexpr int kPiecePauseMillis = 50;

}  // namespace basestation

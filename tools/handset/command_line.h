// The handset's command line: options, the requests to send in order, and the
// offline commands. Everything a user can get wrong is refused here, before
// any connection is made.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/station_constants.h"

namespace basestation {

constexpr double kDefaultTimeoutSeconds = 45;  // a full round of ten handsets
// load warns above the station's capacity and refuses silly counts.
constexpr int kMaxLoadClients = 100;

enum class Mode { kHelp, kVersion, kExchange, kDecode, kEncode, kLoad };

// Whether to show the waiting spinner: by default only on a terminal.
enum class Progress { kAuto, kOn, kOff };

// One request to send: its wire bytes, and how errors and progress name it.
struct Request {
  std::string wire;
  std::string label;
  bool showWire = false;  // its reply is printed with its wire text (raw requests)
};

struct Options {
  std::string host = "127.0.0.1";
  int port = STATION_PORT;
  double timeoutSeconds = kDefaultTimeoutSeconds;
  bool showWire = false;                 // --raw
  Progress progress = Progress::kAuto;   // --progress, --no-progress
  int clients = 3;                       // load only
  int calls = 1;                         // load only
  std::string number = ACCEPTED_NUMBER;  // load only
};

struct Invocation {
  Mode mode = Mode::kHelp;
  Options options;
  std::vector<Request> requests;   // kExchange: in order; kEncode: exactly one
  std::vector<std::string> texts;  // kDecode: wire bytes, escapes resolved
};

// Either an invocation or the reason the command line is refused.
struct ParseOutcome {
  std::optional<Invocation> invocation;
  std::string error;
};

// Parses the arguments after the program name.
ParseOutcome parseCommandLine(const std::vector<std::string>& args);

// A whole 32-bit signed decimal integer ("-12", "007"); nullopt for anything
// else, with the reason in `error`.
std::optional<std::int32_t> parseInt32(std::string_view text, std::string& error);

// One line naming the command forms, for errors.
extern const char kUsageLine[];
// The full --help text.
extern const char kHelpText[];

}  // namespace basestation

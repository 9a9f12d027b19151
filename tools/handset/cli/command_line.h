// The handset's command line: options, the requests to send in order, the
// script to run, and the offline commands. Everything a user can get wrong
// is refused here, before any connection is made.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "basestation/session.h"
#include "protocol/station_constants.h"
#include "tools/handset/cli/listen_options.h"
#include "tools/handset/cli/relay_options.h"
#include "tools/handset/cli/request_grammar.h"

namespace basestation {

// A full round of ten handsets: the library's reply timeout.
constexpr double kDefaultTimeoutSeconds = BASESTATION_REPLY_TIMEOUT_MS / 1000.0;
// Keeps the deadline arithmetic far from overflow.
constexpr double kMaxTimeoutSeconds = 1e6;
// conform waits this long for a station to listen (a Windows program under
// Wine starts slowly on a loaded machine).
constexpr double kDefaultStartSeconds = 90;
// load warns above the station's capacity and refuses silly counts.
constexpr int kMaxLoadClients = 100;
constexpr int kDefaultLoadClients = 3;
constexpr const char kDefaultHost[] = "127.0.0.1";

enum class Mode {
  kHelp,
  kVersion,
  kRequests,
  kScript,
  kDecode,
  kEncode,
  kLoad,
  kConform,
  kServe,
  kRelay
};

// Whether to show the waiting spinner: by default only on a terminal.
enum class Progress { kAuto, kOn, kOff };

struct Options {
  std::string host = kDefaultHost;
  int port = STATION_PORT;
  double timeoutSeconds = kDefaultTimeoutSeconds;
  bool showWire = false;                 // --raw
  bool json = false;                     // --json
  Progress progress = Progress::kAuto;   // --progress, --no-progress
  bool reconnect = true;                 // --no-reconnect turns it off
  std::string junitPath;                 // --junit: the report to write, if any
  std::string htmlPath;                  // --html: the page to write, if any
  int clients = kDefaultLoadClients;     // load only
  int calls = 1;                         // load only
  std::string number = ACCEPTED_NUMBER;  // load only
};

// conform only.
struct ConformOptions {
  std::string cases;           // --cases: which cases; empty for all
  bool list = false;           // --list: name the cases, run none
  bool verbose = false;        // --verbose: every case's wire log
  bool strict = false;         // --strict: NON-STRICT counts as FAILED
  std::string stationCommand;  // --station-command: start stations as needed
  std::string clientCommand;   // --client-command: judge handsets instead
  bool oneAtATime = false;     // --one-at-a-time: one station after another, on the one port
  double startSeconds = kDefaultStartSeconds;  // --start-timeout: wait for the station
  std::string rulesUrl;                        // --rules-url: where the page's rule links lead
  // --client-timeout: the handset's own reply timeout; 0 when not told.
  double clientTimeoutSeconds = 0;
  // --pace: the station's pace to judge it at (wire/station_timing.h's Pace); none
  // when not told, the protocol's own.
  std::optional<double> pace;
};

struct Invocation {
  Mode mode = Mode::kHelp;
  Options options;
  std::vector<Request> requests;   // kRequests: in order; kEncode: exactly one
  std::vector<std::string> texts;  // kDecode: wire bytes, escapes resolved
  bool decodeInput = false;        // kDecode: the texts come from standard input
  std::string scriptPath;          // kScript, kServe: a file, or "-" for standard input
  ConformOptions conform;          // kConform
  ListenOptions listen;            // kServe, kRelay
  RelayOptions relay;              // kRelay
  // kHelp: the command whose part to print; kHelp itself for the whole text.
  Mode helpFor = Mode::kHelp;
};

// Whether the spinner is drawn on `err`: --progress, or by default when `err`
// is a terminal (pipes get only the replies).
bool showProgress(const Options& options, std::FILE* err);

// Either an invocation or the reason the command line is refused.
struct CommandRow;
// Every command's row, in the order --help shows them (cli/options.h).
using CommandTable = std::vector<CommandRow>;

struct ParseOutcome {
  std::optional<Invocation> invocation;
  std::string error;
};

// Parses the arguments after the program name. `inputIsTerminal` tells
// whether a bare `decode` may read its texts from standard input.
// `commands` is every command's row (commands/command_table.cc): the table
// lives with the commands it runs and is handed to what reads it.
ParseOutcome parseCommandLine(const CommandTable& commands, const std::vector<std::string>& args,
                              bool inputIsTerminal = true);

}  // namespace basestation

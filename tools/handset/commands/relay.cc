// handset relay: sits between a client and the station, shows and checks
// what the client sends, and records its session as a script.
#include "tools/handset/commands/commands.h"
#include "tools/handset/link/interrupt.h"
#include "tools/handset/link/socket_session.h"
#include "tools/handset/output/output.h"
#include "tools/handset/output/report_path.h"
#include "tools/handset/relay/recorder.h"
#include "tools/handset/relay/relay_monitor.h"
#include "tools/handset/wire/wire_text.h"

namespace basestation {

int runRelay(const Invocation& invocation, std::FILE*, std::FILE* out, std::FILE* err) {
  const Options& options = invocation.options;
  const InterruptCatcher interrupt;
  const TerminateCatcher termination;
  const NetLibrary net;
  std::string error;
  // The station's and the listener's errors quote the host already escaped:
  // only a control byte left in them is escaped when they are printed.
  SocketAddress* station =
      net.started() ? resolveStation(options.host, options.port, error) : nullptr;
  if (station == nullptr) {
    printMessage(err, "relay", net.started() ? escapeControls(error) : kNetNotStarted);
    return kExitStation;
  }
  // A recording that cannot be made is told now, not when a session ends.
  if (!invocation.relay.recordPath.empty() &&
      !checkOutputPath(recordingPath(invocation.relay.recordPath, 1), error,
                       OutputWrite::kInPlace)) {
    printMessage(err, "relay", escape(error));
    return kExitUsage;
  }
  // The host as given may hold any byte; the live view shows it escaped.
  RelayMonitor monitor(invocation.relay, invocation.listen.host, options.json,
                       escape(options.host) + ":" + std::to_string(options.port), out, err);
  const bool served = serveRelay(invocation.listen, invocation.relay, station, monitor, error) == 0;
  if (!served) printMessage(err, "relay", escapeControls(error));
  const int status = monitor.finish();
  return served ? status : kExitStation;
}

}  // namespace basestation

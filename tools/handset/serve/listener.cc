#include "tools/handset/serve/listener.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <csignal>
#include <list>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "net/socket_errors.h"
#include "protocol/station_constants.h"
#include "tools/handset/cli/exit_status.h"
#include "tools/handset/link/interrupt.h"
#include "tools/handset/link/socket_session.h"
#include "tools/handset/output/output.h"
#include "tools/handset/serve/socket_client.h"
#include "tools/handset/wire/wire_text.h"

namespace basestation {

namespace {

// How often the accept loop looks for Ctrl-C and finished clients.
constexpr int kAcceptSliceMillis = 200;

// One client being played to: its thread, and the flag it raises as it ends.
struct ClientThread {
  std::thread thread;
  std::shared_ptr<std::atomic<bool>> done;
};

void joinFinished(std::list<ClientThread>& serving, bool all) {
  for (auto it = serving.begin(); it != serving.end();) {
    if (all || *it->done) {
      it->thread.join();
      it = serving.erase(it);
    } else {
      ++it;
    }
  }
}

// "WHAT: REASON", the reason the socket layer gave for its last failure,
// then `hint`.
void sayFailure(std::FILE* err, const std::string& what, const char* hint = "") {
  const int code = lastSocketError();  // before anything else can change it
  printMessage(err, what + ": " + socketErrorText(code) + hint);
}

// Closes the listening socket on every way out.
struct ListenSocket {
  SocketHandle handle = kInvalidSocket;
  ~ListenSocket() { close(); }
  void close() {
    if (handle != kInvalidSocket) closeSocket(std::exchange(handle, kInvalidSocket));
  }
};

}  // namespace

int serveClients(const ServeConfig& config, const std::vector<std::vector<ServeStep>>& sections,
                 ServeReport& report, std::FILE* err) {
  const NetLibrary net;
  const std::string& host = config.listen.host;
  const int port = config.listen.port.value_or(STATION_PORT);
  const std::string shownHost = host.empty() ? "0.0.0.0" : escape(host);
  const std::string place = shownHost + ":" + std::to_string(port);
  if (!net.started()) {
    sayFailure(err, kNetNotStarted);
    return kExitStation;
  }
  ListenSocket listener;
  listener.handle = makeListenSocket();
  SocketAddress* address = nullptr;
  if (listener.handle == kInvalidSocket) {
    sayFailure(err, "cannot make a listening socket");
    return kExitStation;
  }
  if (makeAddress(address, host.empty() ? nullptr : host.c_str(), port) == -1) {
    printMessage(err, unresolvedHost(host, lastSocketError()));
    return kExitUsage;
  }
  if (bindAndListen(listener.handle, address) == -1) {
    sayFailure(err, "cannot listen on " + place,
               " (is a station or another serve running there? choose another port with "
               "--listen)");
    return kExitStation;
  }
  printMessage(err, "serving " + config.name + " on " + shownHost + ":" +
                        std::to_string(localPort(listener.handle)));
  std::fflush(err);

  // One address record takes every client's address in turn, so serving
  // clients for ever never uses up the socket layer's pool.
  SocketAddress* peer = nullptr;
  if (makeAddress(peer, nullptr, 0) == -1) {
    sayFailure(err, "no address record left for clients");
    return kExitStation;
  }
  const auto timeout = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(config.timeoutSeconds));
  const int sendTimeoutMillis =
      static_cast<int>(std::min<double>(config.timeoutSeconds * 1000, INT_MAX));
  std::list<ClientThread> serving;
  int next = 1;
  // --accept-delay: when the connect now waiting for its accept was seen.
  std::optional<Clock::time_point> waitingSince;
  const auto acceptDelay = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(config.listen.acceptDelaySeconds));
  while (!interruptRequested()) {
    joinFinished(serving, false);
    if (waitingSince) {
      // The connect waits in the queue, as at a station busy with its pass.
      const Clock::duration left = acceptDelay - (Clock::now() - *waitingSince);
      if (left > Clock::duration::zero()) {
        std::this_thread::sleep_for(std::min<Clock::duration>(left, kPollSlice));
        continue;
      }
    }
    if (waitReadable(listener.handle, kAcceptSliceMillis) != 1) continue;
    if (!waitingSince && acceptDelay > Clock::duration::zero()) {
      waitingSince = Clock::now();
      continue;
    }
    waitingSince.reset();
    const SocketHandle socket = acceptConnection(listener.handle, peer);
    if (socket == kInvalidSocket) continue;  // the client gave up before its accept
    const int client = next++;
    const std::vector<ServeStep>& steps =
        sections[std::min<std::size_t>(static_cast<std::size_t>(client), sections.size()) - 1];
    const bool last = static_cast<std::size_t>(client) >= sections.size();
    if (serving.size() >= static_cast<std::size_t>(kMaxServedClients)) {
      report.turnedAway(client, kMaxServedClients);
      closeSocket(socket);
      if (config.listen.once && last) break;
      continue;
    }
    auto done = std::make_shared<std::atomic<bool>>(false);
    try {
      serving.push_back(ClientThread{
          std::thread([socket, client, done, sendTimeoutMillis, timeout, &steps, &report] {
            SocketClient link(socket, sendTimeoutMillis);
            playClient(client, steps, link, report, timeout);
            *done = true;
          }),
          done});
    } catch (const std::system_error&) {
      report.turnedAway(client, static_cast<int>(serving.size()));
      closeSocket(socket);
    }
    if (config.listen.once && last) break;
  }
  // --once: later clients are refused while the last section plays.
  listener.close();
  joinFinished(serving, true);
  if (interruptRequested()) {
    return interruptSignal() == SIGTERM ? kExitTerminated : kExitInterrupted;
  }
  return report.allHeld() ? kExitOk : kExitStation;
}

}  // namespace basestation

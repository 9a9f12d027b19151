// Windows: no private networks; the suite uses a port given to the command,
// or one station at a time.
#include <winsock2.h>

#include "tools/handset/system/private_network.h"

namespace basestation {

std::unique_ptr<PrivateNetwork> PrivateNetwork::make(std::string& error) {
  error = "Windows has no private network for a station";
  return nullptr;
}

int pickFreePort(std::string& error) {
  const SOCKET probe = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int size = sizeof address;
  int port = 0;
  // The system hands out a port nothing holds; closed again at once, it
  // stays free until the station takes it, but for a rare race.
  if (probe != INVALID_SOCKET &&
      ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
    port = ntohs(address.sin_port);
  } else {
    error = "cannot pick a free port: error " + std::to_string(::WSAGetLastError());
  }
  if (probe != INVALID_SOCKET) ::closesocket(probe);
  return port;
}

}  // namespace basestation

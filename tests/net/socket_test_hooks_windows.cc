// The Windows side of the tests' hooks.
#include "net/socket_platform.h"
#include "tests/net/socket_test_hooks.h"
// winsock2.h (above) must come before windows.h, which would otherwise pull
// in the older winsock.h.
#include <windows.h>

namespace basestation {

int sendTimeoutMillis(SocketHandle socket) {
  DWORD limit = 0;
  int length = sizeof limit;
  if (::getsockopt(platform::native(socket), SOL_SOCKET, SO_SNDTIMEO,
                   reinterpret_cast<char*>(&limit), &length) == SOCKET_ERROR) {
    return -1;
  }
  return static_cast<int>(limit);
}

int noDelaySet(SocketHandle socket) {
  DWORD on = 0;  // Windows may write fewer bytes than it reads back
  int length = sizeof on;
  if (::getsockopt(platform::native(socket), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<char*>(&on),
                   &length) == SOCKET_ERROR) {
    return -1;
  }
  return on != 0 ? 1 : 0;
}

bool underWine() {
  // Wine's ntdll exports its version; Windows' does not.
  const HMODULE ntdll = ::GetModuleHandleA("ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace basestation

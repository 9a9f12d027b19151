// The bytes and lines every station is held to, written out here rather than
// taken from our own station's code, so no change there can move them. The
// station suite's cases and harness and the scripted station take them from here.
#pragma once

#include <string>
#include <vector>

namespace basestation {

inline const std::string kCnxRqWire = "S6CNX RQI11";
inline const std::string kCnxOkWire = "S6CNX OKI10I46976";
inline const std::string kEmptyWire = "S0I10I10";
// A CALL to the accepted number with the integers 3 and 122, and its reply.
inline const std::string kCallWire = "S4CALLS75550001I13I221";
inline const std::string kAcceptedWire = "S8ACCEPTEDS75550001I13I221";

// A CALL to the accepted number with one-digit integers (0 to 9), and the
// reply that echoes them: a request each client of a session can tell apart.
inline std::string callWire(int param1, int param2) {
  return "S4CALLS75550001I1" + std::to_string(param1) + "I1" + std::to_string(param2);
}
inline std::string acceptedWire(int param1, int param2) {
  return "S8ACCEPTEDS75550001I1" + std::to_string(param1) + "I1" + std::to_string(param2);
}

// The end of a run: a connection lost, then a taken port at start-up.
inline const std::vector<std::string> kEndOfRunOutput = {"connection lost", "retcode=1"};
inline const std::string kEndOfRunError = "BaseStation:A connection was forcibly closed by a peer";
inline const std::string kPortTakenError = "BaseStation:The address is already in use";

}  // namespace basestation

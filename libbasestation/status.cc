// The library's version and the texts of its status codes.
#include "basestation/common.h"

extern "C" {

// Answers C callers' questions about the library from constants alone: its version, whether a
// status means malformed bytes, and a text for each status, all without state or allocation, so no
// caller frees a result.
const char* basestation_version(void) {
  return BASESTATION_VERSION;
}

// Tests one unbroken run of codes with KIND as its highest value and RANGE as its lowest, so a new
// malformed code must be numbered between them and any other code outside.
int basestation_is_malformed(int status) {
  return status <= BASESTATION_E_MALFORMED_KIND && status >= BASESTATION_E_MALFORMED_RANGE ? 1 : 0;
}

// Any int gets a text, never null, so the result can be printed unchecked. A new status needs its
// own case here, or it reads as unknown.
const char* basestation_strerror(int status) {
  switch (status) {
    case BASESTATION_OK:
      return "success";
    case BASESTATION_NEED_MORE:
      return "the message is not whole yet: more bytes are needed";
    case BASESTATION_IN_PROGRESS:
      return "under way: wait on the socket and step again";
    case BASESTATION_E_INVALID:
      return "invalid argument: a null pointer, a text without its NUL, or a value out of range";
    case BASESTATION_E_BUFFER:
      return "the buffer is too small for the message";
    case BASESTATION_E_STATE:
      return "not now: the session is not connected, or a connect or a request is under way";
    case BASESTATION_E_MALFORMED_KIND:
      return "malformed message: a field letter other than S or I where that belongs";
    case BASESTATION_E_MALFORMED_COUNT:
      return "malformed message: a field count out of range";
    case BASESTATION_E_MALFORMED_LONG:
      return "malformed message: a text longer than its field holds";
    case BASESTATION_E_MALFORMED_NUL:
      return "malformed message: a NUL byte inside a text";
    case BASESTATION_E_MALFORMED_DIGIT:
      return "malformed message: a digit byte outside 0-9";
    case BASESTATION_E_MALFORMED_RANGE:
      return "malformed message: an integer beyond 32 bits";
    case BASESTATION_E_RESOLVE:
      return "the host name has no IPv4 address: check its spelling, or give the address";
    case BASESTATION_E_REFUSED:
      return "connection refused: no station listens there (is it running, on this port?)";
    // One code serves both deadlines, connecting and awaiting a reply, so the text names both.
    case BASESTATION_E_TIMEOUT:
      return "timed out: no connection, or no whole reply, in the time given";
    case BASESTATION_E_CLOSED:
      return "the station closed the connection: it has ended its run (it does when a handset "
             "leaves)";
    case BASESTATION_E_RESET:
      return "the station reset the connection: it has ended its run";
    // Told apart from E_CLOSED by timing: no reply had come yet. The close itself carries no
    // reason, hence two possible causes.
    case BASESTATION_E_TURNED_AWAY:
      return "the station closed the connection before its first reply: it may hold its 10 "
             "handsets already (try again once one has left) or have ended its run";
    // A fixed text cannot carry the system's error number, so it points to the call that does.
    case BASESTATION_E_SOCKET:
      return "socket failure (basestation_session_os_error tells which)";
    case BASESTATION_E_NO_MEMORY:
      return "out of memory";
    default:
      return "unknown status code";
  }
}

}  // extern "C"

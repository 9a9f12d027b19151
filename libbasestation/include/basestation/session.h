/* libbasestation: a handset's session with a station, with the protocol's
 * client rules built in: one request per send with Nagle off, the reply put
 * together over as many receives as it takes, a reply timeout that covers a
 * busy station's worst case, and the ways a station fails told apart.
 * Blocking calls, and a non-blocking form for event loops: a socket to
 * poll, the events it waits for, the time left, and a step function.
 * A session is used by one thread at a time; sessions share nothing. */
#ifndef BASESTATION_SESSION_H
#define BASESTATION_SESSION_H

#include <stddef.h>
#include <stdint.h>

#include "basestation/codec.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct basestation_session basestation_session;

/* A socket handle: a POSIX descriptor, or a Windows SOCKET; -1 for none. */
typedef intptr_t basestation_socket;

/* How long a connect may take unless told otherwise. */
#define BASESTATION_CONNECT_TIMEOUT_MS 10000
/* How long a reply may take unless told otherwise: a station answers one
 * handset every 4 s pass, so with ten held a reply may come 40 s after its
 * request, 42 s for a new handset's first one; 3 s more for a busy machine. */
#define BASESTATION_REPLY_TIMEOUT_MS 45000

/* What basestation_session_wants reports. */
#define BASESTATION_WANT_READ 1
#define BASESTATION_WANT_WRITE 2

/* A new session, not connected, in `*session`. BASESTATION_E_NO_MEMORY, or
 * BASESTATION_E_SOCKET when the system's socket library does not start. */
BASESTATION_API int basestation_session_new(basestation_session **session);

/* Closes the session's connection, if any, and frees it; null is ignored. */
BASESTATION_API void basestation_session_free(basestation_session *session);

/* How long each reply may take from its request's send: `milliseconds` > 0,
 * or 0 for BASESTATION_REPLY_TIMEOUT_MS. */
BASESTATION_API int basestation_session_set_reply_timeout(basestation_session *session,
                                                          int milliseconds);

/* Connects to the station at `host` (a name or an IPv4 address) and `port`
 * within `timeout_ms` (0: BASESTATION_CONNECT_TIMEOUT_MS), closing an
 * earlier connection first. BASESTATION_OK, BASESTATION_E_RESOLVE,
 * BASESTATION_E_REFUSED, BASESTATION_E_TIMEOUT or BASESTATION_E_SOCKET. */
BASESTATION_API int basestation_session_connect(basestation_session *session, const char *host,
                                                int port, int timeout_ms);

/* Sends `request` and waits for its whole reply, into `*reply`.
 * BASESTATION_OK, or why not: BASESTATION_E_TIMEOUT, BASESTATION_E_CLOSED,
 * BASESTATION_E_RESET, BASESTATION_E_TURNED_AWAY (the connection ended
 * before its first reply), a BASESTATION_E_MALFORMED_ code, or
 * BASESTATION_E_SOCKET. After any failure the connection is closed: a reply
 * that came late would answer the wrong request. */
BASESTATION_API int basestation_session_request(basestation_session *session,
                                                const basestation_message *request,
                                                basestation_message *reply);

/* Closes the connection; the session may connect again. */
BASESTATION_API void basestation_session_close(basestation_session *session);

/* The non-blocking form. Start a connect or a request, then wait on
 * basestation_session_socket for basestation_session_wants, for at most
 * basestation_session_wait_ms, and call basestation_session_step: it never
 * blocks, and returns BASESTATION_IN_PROGRESS until the connect or the
 * request ends as its blocking form would. Only the name lookup of a host
 * that is not an address blocks. */

/* Begins a connect: BASESTATION_IN_PROGRESS, or as basestation_session_connect. */
BASESTATION_API int basestation_session_start_connect(basestation_session *session,
                                                      const char *host, int port, int timeout_ms);

/* Sends `request`: BASESTATION_IN_PROGRESS, or a failure as
 * basestation_session_request; BASESTATION_E_STATE when not connected or
 * while a connect or a request is under way. */
BASESTATION_API int basestation_session_start_request(basestation_session *session,
                                                      const basestation_message *request);

/* Goes on with what is under way: BASESTATION_IN_PROGRESS; BASESTATION_OK
 * when connected, or when the reply is whole (written to `*reply`, which may
 * be null for a connect); or the failure. BASESTATION_E_STATE when nothing
 * is under way. */
BASESTATION_API int basestation_session_step(basestation_session *session,
                                             basestation_message *reply);

/* The connection's socket, to poll (never to read or write), or -1. */
BASESTATION_API basestation_socket basestation_session_socket(const basestation_session *session);

/* What the step waits for: BASESTATION_WANT_READ, BASESTATION_WANT_WRITE,
 * or 0 when nothing is under way. */
BASESTATION_API int basestation_session_wants(const basestation_session *session);

/* Milliseconds left until what is under way times out (0 once due, so the
 * next step fails), or -1 when nothing is under way. */
BASESTATION_API int basestation_session_wait_ms(const basestation_session *session);

/* What came back. */

/* The bytes the last request's receives brought, reply first, in `*bytes`
 * (valid until the next call on the session), and their number; `*reply_size`,
 * when not null, gets the reply's part (0 while it is not whole). For
 * telling what a station sent when its reply was cut off or malformed. */
BASESTATION_API size_t basestation_session_received(const basestation_session *session,
                                                    const char **bytes, size_t *reply_size);

/* Bytes this session received that no request asked for (after a reply, or
 * between requests), all told; a station sends none. */
BASESTATION_API uint64_t basestation_session_unasked(const basestation_session *session);

/* The socket error behind the last failure that came from the system
 * (BASESTATION_E_SOCKET above all), as a Windows Sockets number on every
 * platform (10054: reset by the peer), or 0. */
BASESTATION_API int basestation_session_os_error(const basestation_session *session);

#ifdef __cplusplus
}
#endif

#endif

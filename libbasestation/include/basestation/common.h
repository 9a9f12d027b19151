/* libbasestation: what every part of the library shares: its version, the
 * status codes every call returns and their texts, and the export marker. */
#ifndef BASESTATION_COMMON_H
#define BASESTATION_COMMON_H

/* The library's own build marks what it exports; a caller sees nothing. */
#ifndef BASESTATION_API
#define BASESTATION_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The version of these headers. The shared library's soname carries the
 * major number: a program built against 1.x runs with any 1.y, y >= x. */
#define BASESTATION_VERSION_MAJOR 1
#define BASESTATION_VERSION_MINOR 0
#define BASESTATION_VERSION_PATCH 0
#define BASESTATION_VERSION "1.0.0"

/* The version of the library the program runs with, as "1.0.0". */
BASESTATION_API const char *basestation_version(void);

/* What a call returns: 0 for success, a positive code for a call that has
 * not finished (it is not a failure), a negative one for a failure. New codes
 * may come in later versions; basestation_strerror tells any code. */
enum basestation_status {
  BASESTATION_OK = 0,
  /* decode: the bytes so far are the start of a message; receive more. */
  BASESTATION_NEED_MORE = 1,
  /* session, non-blocking: under way; poll the descriptor and step again. */
  BASESTATION_IN_PROGRESS = 2,

  /* The caller's mistakes. */
  BASESTATION_E_INVALID = -1, /* a null pointer, a text without its NUL, a value out of range */
  BASESTATION_E_BUFFER = -2,  /* the caller's buffer is too small (the size needed is told) */
  BASESTATION_E_STATE = -3,   /* not now: no connection, or a request already under way */

  /* Bytes that are not a well-formed message (decode, or a station's reply). */
  BASESTATION_E_MALFORMED_KIND = -10,  /* a field letter other than S or I where that belongs */
  BASESTATION_E_MALFORMED_COUNT = -11, /* a length character below "0", or an I-field count outside 1-10 */
  BASESTATION_E_MALFORMED_LONG = -12,  /* text longer than its record field (29 or 21 characters) */
  BASESTATION_E_MALFORMED_NUL = -13,   /* a NUL byte inside a text */
  BASESTATION_E_MALFORMED_DIGIT = -14, /* a digit byte no encoder writes */
  BASESTATION_E_MALFORMED_RANGE = -15, /* digits beyond the 32-bit range */

  /* Talking to a station. */
  BASESTATION_E_RESOLVE = -20,     /* the host name has no IPv4 address */
  BASESTATION_E_REFUSED = -21,     /* nothing listens there: is the station running? */
  BASESTATION_E_TIMEOUT = -22,     /* no connection, or no whole reply, in the time given */
  BASESTATION_E_CLOSED = -23,      /* the station closed the connection: it ended its run */
  BASESTATION_E_RESET = -24,       /* the station reset the connection */
  BASESTATION_E_TURNED_AWAY = -25, /* closed before its first reply: full, or ending its run */
  BASESTATION_E_SOCKET = -26,      /* another socket failure: basestation_session_os_error tells */
  BASESTATION_E_NO_MEMORY = -27
};

/* One line for people on `status`, any code (an unknown one included); the
 * text is static: never freed, never changed. */
BASESTATION_API const char *basestation_strerror(int status);

/* 1 when `status` is one of the BASESTATION_E_MALFORMED_ codes, else 0. */
BASESTATION_API int basestation_is_malformed(int status);

#ifdef __cplusplus
}
#endif

#endif

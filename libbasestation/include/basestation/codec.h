/* libbasestation: the protocol's messages, their names, which fields each
 * carries, and the codec between a message and its wire bytes: encoding into
 * the caller's buffer, and decoding that tells a whole message from one still
 * arriving and from bytes that are none. */
#ifndef BASESTATION_CODEC_H
#define BASESTATION_CODEC_H

#include <stddef.h>
#include <stdint.h>

#include "basestation/common.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The station's TCP port, on any of its IPv4 addresses. */
#define BASESTATION_PORT 1810

/* The protocol's names. Names are compared whole and case-sensitively; any
 * other name, the empty one included, is a message too (name, param1,
 * param2). */
#define BASESTATION_CNX_RQ "CNX RQ"
#define BASESTATION_CNX_OK "CNX OK"
#define BASESTATION_NET_BUSY "NET BUSY"
#define BASESTATION_DECONN_RQ "DECONN RQ"
#define BASESTATION_DECONN_OK "DECONN OK"
#define BASESTATION_CALL "CALL"
#define BASESTATION_ACCEPTED "ACCEPTED"
#define BASESTATION_BUSY "BUSY"
#define BASESTATION_UNREACH "UNREACH"
#define BASESTATION_END "END"
#define BASESTATION_NYI "NYI"
#define BASESTATION_SHUTDOWN "SHUTDOWN"

/* The longest texts a message holds, NUL not counted. */
#define BASESTATION_COMMAND_MAX 29
#define BASESTATION_ARGUMENT_MAX 21
/* The longest wire text of a message: every encoding fits. */
#define BASESTATION_WIRE_MAX 78

/* A message: the name, the argument (a telephone number, for the five names
 * that carry one), and two integers. Texts are NUL-terminated within their
 * arrays. The layout is part of the ABI. */
typedef struct basestation_message {
  char command[BASESTATION_COMMAND_MAX + 1];
  char argument[BASESTATION_ARGUMENT_MAX + 1];
  int32_t param1;
  int32_t param2; /* 0, and not sent, for "CNX RQ" */
} basestation_message;

/* Fields besides the name and param1, which every message carries. */
#define BASESTATION_FIELD_ARGUMENT 1u /* "CALL", "ACCEPTED", "BUSY", "UNREACH", "END" */
#define BASESTATION_FIELD_PARAM2 2u   /* every name but "CNX RQ" */

/* Which of the fields above a message named `name` carries on the wire: a
 * mask of BASESTATION_FIELD_ bits (0 for a null name). */
BASESTATION_API unsigned basestation_fields(const char *name);

/* 1 when `name` is one of the twelve names above, else 0. */
BASESTATION_API int basestation_is_protocol_name(const char *name);

/* Fills `message`: the texts copied (argument may be null: empty), the
 * integers set. BASESTATION_E_INVALID, with `message` untouched, when a
 * pointer is null or a text is longer than its field. */
BASESTATION_API int basestation_message_set(basestation_message *message, const char *command,
                                            const char *argument, int32_t param1, int32_t param2);

/* Writes the wire bytes of `message` into `out` (`size` bytes), with no
 * terminator, and stores their number in `*length`. BASESTATION_E_BUFFER
 * when they do not fit (`*length` still tells how many are needed, nothing
 * is written); BASESTATION_E_INVALID for a null pointer or a text without a
 * NUL within its array. `out` may be null when `size` is 0, to learn the
 * length. */
BASESTATION_API int basestation_encode(const basestation_message *message, char *out, size_t size,
                                       size_t *length);

/* Decodes the message at the start of the `size` bytes at `bytes`, for a
 * client putting a reply together over several receives:
 *   BASESTATION_OK: the message is whole; `*message` holds it and `*used`
 *     (when not null) the bytes it took; bytes after it are not read.
 *   BASESTATION_NEED_MORE: every byte so far belongs to it; receive more.
 *   a BASESTATION_E_MALFORMED_ code: the bytes cannot be a well-formed
 *     message; `*used` tells where the field at fault begins.
 * Never reads past `size` bytes; `*message` is written only on BASESTATION_OK.
 * A malformed start is told as soon as it is seen, so at most
 * BASESTATION_WIRE_MAX bytes are ever needed. */
BASESTATION_API int basestation_decode(const void *bytes, size_t size, basestation_message *message,
                                       size_t *used);

/* Reads `size` bytes, one receive, as the station reads a request: always a
 * message, whatever the bytes. A field cut short reads as empty or 0; a text
 * longer than its field keeps its start; a count below "0" reads as empty or
 * 0; digit bytes are not checked ("I1A" is 17) and integers wrap modulo 2^32;
 * bytes after the message are ignored. BASESTATION_E_INVALID only for a null
 * pointer. */
BASESTATION_API int basestation_read_request(const void *bytes, size_t size,
                                             basestation_message *message);

#ifdef __cplusplus
}
#endif

#endif

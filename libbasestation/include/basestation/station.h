/* libbasestation: the station's rules, for people writing a station: the
 * one reply each request gets. */
#ifndef BASESTATION_STATION_H
#define BASESTATION_STATION_H

#include "basestation/codec.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The number a "CALL" is accepted for; every other number is busy. */
#define BASESTATION_ACCEPTED_NUMBER "5550001"
/* The second integer of every "CNX OK". */
#define BASESTATION_CNX_OK_PARAM2 6796
/* How many handsets a station holds at once; it turns away the next. */
#define BASESTATION_CAPACITY 10

/* Writes into `reply` the station's reply to `request`:
 *   "CNX RQ": "CNX OK", param1 0, param2 6796;
 *   "CALL": "ACCEPTED" for the number 5550001, "BUSY" for any other, with
 *     the request's number and both its integers;
 *   any other name: the empty name, both integers 0 ("S0I10I10").
 * `reply` may be `request`. BASESTATION_E_INVALID for a null pointer or a
 * request text without a NUL within its array. */
BASESTATION_API int basestation_station_reply(const basestation_message *request,
                                              basestation_message *reply);

#ifdef __cplusplus
}
#endif

#endif

// The station's rules' C API: the reply the station itself gives.
#include "basestation/station.h"

#include <cstring>

#include "libbasestation/message_record.h"
#include "protocol/station_constants.h"
#include "protocol/station_rules.h"

using namespace basestation;

// Converts a request record, applies the station's rules and converts the answer back; the build
// stops if the public constants drift from the protocol's.
static_assert(BASESTATION_PORT == STATION_PORT && BASESTATION_CAPACITY == STATION_CAPACITY &&
                  BASESTATION_CNX_OK_PARAM2 == CNX_OK_PARAM2,
              "one value each");

extern "C" int basestation_station_reply(const basestation_message* request,
                                         basestation_message* reply) {
  // Rejected input returns before `reply` is written, so its old contents stay.
  if (request == nullptr || reply == nullptr || !terminated(*request)) return BASESTATION_E_INVALID;
  fromRecord(stationReply(toRecord(*request)), *reply);
  return BASESTATION_OK;
}

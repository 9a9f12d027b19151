// The station's rules: the one reply each request gets. The station serves
// with them and the library offers them to people writing a station.
#pragma once

#include "protocol/message.h"

namespace basestation {

// "CNX RQ": "CNX OK" 0 6796. "CALL": "ACCEPTED" for the accepted number,
// "BUSY" for any other, with the request's number and integers. Any other
// name: the empty name, both integers 0.
Message stationReply(const Message& request);

}  // namespace basestation

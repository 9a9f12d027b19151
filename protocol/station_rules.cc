#include "protocol/station_rules.h"

#include <cstring>

#include "protocol/station_constants.h"

namespace basestation {

Message stationReply(const Message& request) {
  Message reply{};
  if (std::strcmp(request.command, kCnxRq) == 0) {
    copyText(reply.command, sizeof reply.command, kCnxOk);
    reply.param2 = CNX_OK_PARAM2;
  } else if (std::strcmp(request.command, kCall) == 0) {
    const bool accepted = std::strcmp(request.argument, ACCEPTED_NUMBER) == 0;
    copyText(reply.command, sizeof reply.command, accepted ? kAccepted : kBusy);
    copyText(reply.argument, sizeof reply.argument, request.argument);
    reply.param1 = request.param1;
    reply.param2 = request.param2;
  }
  return reply;
}

}  // namespace basestation

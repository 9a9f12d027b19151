/* libbasestation: the protocol of the base station as a C library, for
 * handsets and stations: the codec, a handset's session, the station's
 * rules. Link with pkg-config's basestation, or CMake's basestation::basestation. */
#ifndef BASESTATION_H
#define BASESTATION_H

#include "basestation/codec.h"
#include "basestation/common.h"
#include "basestation/session.h"
#include "basestation/station.h"

#endif

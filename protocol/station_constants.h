// The station's fixed facts, shared by the station, the tools that talk to it
// and the benchmarks that measure it: one home for each.
#pragma once

#include <cstddef>
#include <cstdint>

namespace basestation {

// The TCP port the station listens on, on any local IPv4 address.
constexpr int STATION_PORT = 1810;
// How many handsets the station holds at once.
constexpr std::int32_t STATION_CAPACITY = 10;
// One receive is one request, of at most this many bytes.
constexpr std::size_t kRequestBufferSize = 100;
// The one number a "CALL" is accepted for; every other number is busy.
constexpr const char ACCEPTED_NUMBER[] = "5550001";
// The second integer of every "CNX OK".
constexpr std::int32_t CNX_OK_PARAM2 = 6796;
// The loop's pauses: two of kPauseMillis open each pass, then the listening
// socket is polled up to kAcceptPollSeconds for a new client.
constexpr int kPauseMillis = 1000;
constexpr int kAcceptPollSeconds = 2;

}  // namespace basestation

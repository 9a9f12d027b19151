// The base station program: takes no options, reads no files or environment,
// and ends with status 1 when its first client connection breaks.
#include "station/base_station.h"

int main() {
  return basestation::stationMain(basestation::StationTiming());
}

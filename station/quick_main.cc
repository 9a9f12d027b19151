// The quick station: the base station with every wait a tenth as long (a
// 0.4 s pass), for a handset's edit-run loop. Its bytes, lines and exit
// status are the station's; only time differs.
#include "station/base_station.h"

int main() {
  return basestation::stationMain(basestation::quickTiming());
}

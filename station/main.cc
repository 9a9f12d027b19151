// The base station program: takes no options, reads no files or environment,
// and ends with status 1 when its first client connection breaks.
#include <cstdio>
#include <memory>

#include "station/base_station.h"

int main() {
  using namespace basestation;
  // Before any socket exists, so none can take a standard descriptor's number.
  prepareProcess();
  auto station = std::make_unique<BaseStation>(STATION_CAPACITY);
  const int result = station->run();
  std::printf("retcode=%d\n", result);
  station.reset();
  return result;
}

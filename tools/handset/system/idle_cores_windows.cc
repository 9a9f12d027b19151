#include "tools/handset/system/idle_cores.h"

namespace basestation {

bool coreToSpare() {
  return false;  // not told: the relay sleeps as soon as nothing is ready
}

}  // namespace basestation

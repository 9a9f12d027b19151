// A function the real library lacks: an addition, which the ABI check must
// let through.
#include "basestation/common.h"

extern "C" BASESTATION_API int basestation_abi_added(void) {
  return 0;
}

// Windows: no private networks; the suite uses a port given to the command,
// or one station at a time.
#include "tools/handset/system/private_network.h"

namespace basestation {

std::unique_ptr<PrivateNetwork> PrivateNetwork::make(std::string& error) {
  error = "Windows has no private network for a station";
  return nullptr;
}

}  // namespace basestation

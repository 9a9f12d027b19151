// A network of its own for one station the suite starts: on Linux a network
// namespace with its loopback up, so every station listens on its own port
// 1810 as the real program does and the suite's clients reach each one by
// making their sockets inside it. Where none can be made (no privilege, or
// Windows), make() says so and the suite falls back to ports or one station
// at a time.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace basestation {

class PrivateNetwork {
 public:
  // A new network, or nullptr with the reason in `error`.
  static std::unique_ptr<PrivateNetwork> make(std::string& error);
  virtual ~PrivateNetwork() = default;

  // What a child process joins before it runs its command (see
  // ChildProcess::start); -1 for none.
  virtual int handle() const = 0;
  // Runs `work` on a thread inside the network and waits for it: the
  // sockets it makes belong to the network for good, whichever thread uses
  // them later.
  virtual void run(const std::function<void()>& work) = 0;
};

}  // namespace basestation

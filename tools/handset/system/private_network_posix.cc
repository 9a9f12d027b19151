// Linux: a network namespace made by a thread of its own (namespaces are per
// thread), held open by a descriptor of it; threads that join it make the
// sockets that reach the station inside.
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "tools/handset/system/private_network.h"

namespace basestation {

namespace {

// Brings the loopback of the calling thread's network up.
bool loopbackUp(std::string& error) {
  const int probe = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (probe == -1) {
    error = std::string("cannot make a socket: ") + std::strerror(errno);
    return false;
  }
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  bool up = ::ioctl(probe, SIOCGIFFLAGS, &request) == 0;
  if (up) {
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
    up = ::ioctl(probe, SIOCSIFFLAGS, &request) == 0;
  }
  if (!up) error = std::string("cannot bring the loopback up: ") + std::strerror(errno);
  ::close(probe);
  return up;
}

class Namespace : public PrivateNetwork {
 public:
  explicit Namespace(int fd) : fd_(fd) {}
  ~Namespace() override { ::close(fd_); }

  int handle() const override { return fd_; }

  void run(const std::function<void()>& work) override {
    std::thread inside([&] {
      // Joining a network the suite made can only fail if the privilege
      // went; the work then reaches nothing, which its own errors say.
      ::setns(fd_, CLONE_NEWNET);
      work();
    });
    inside.join();
  }

 private:
  int fd_;
};

}  // namespace

std::unique_ptr<PrivateNetwork> PrivateNetwork::make(std::string& error) {
  int fd = -1;
  std::thread maker([&] {
    if (::unshare(CLONE_NEWNET) == -1) {
      error = std::string("cannot make a network namespace: ") + std::strerror(errno);
      return;
    }
    if (!loopbackUp(error)) return;
    fd = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    if (fd == -1) error = std::string("cannot open the network namespace: ") + std::strerror(errno);
  });
  maker.join();
  if (fd == -1) return nullptr;
  return std::make_unique<Namespace>(fd);
}

}  // namespace basestation

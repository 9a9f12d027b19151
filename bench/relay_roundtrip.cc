// The two ends of bench/relay_bench.py's latency measure, small and compiled
// so that what they cost is far below what a forwarder adds:
//
//   relay_roundtrip station PORT
//     a stand-in station on 127.0.0.1:PORT that answers every receive of
//     the bench's call at once, a thread per connection;
//   relay_roundtrip client EXCHANGES WARMUP PORT...
//     one connection to each port, then EXCHANGES rounds of one exchange on
//     each (send the call, read its 26-byte reply), the ports taken in turn
//     and each round starting one port further on, so load falls on all
//     alike; prints "PORT p50 p99" (nanoseconds) per port.
//
// The direct POSIX calls are deliberate: the bench is POSIX only and
// measures the calls bare.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr char kRequest[] = "S4CALLS75550001I13I221";
constexpr char kReply[] = "S8ACCEPTEDS75550001I13I221";
constexpr std::size_t kRequestLength = sizeof kRequest - 1;
constexpr std::size_t kReplyLength = sizeof kReply - 1;

sockaddr_in loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

void noDelay(int fd) {
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

void answer(int fd) {
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) break;
    if (static_cast<std::size_t>(got) == kRequestLength &&
        std::memcmp(buffer, kRequest, kRequestLength) == 0 &&
        ::send(fd, kReply, kReplyLength, MSG_NOSIGNAL) != static_cast<ssize_t>(kReplyLength)) {
      break;
    }
  }
  ::close(fd);
}

int station(int port) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  const int on = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  const sockaddr_in address = loopback(port);
  if (::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) == -1 ||
      ::listen(listener, 16) == -1) {
    std::perror("relay_roundtrip station");
    return 1;
  }
  for (;;) {
    const int fd = ::accept(listener, nullptr, nullptr);
    if (fd == -1) continue;
    noDelay(fd);
    std::thread(answer, fd).detach();
  }
}

std::int64_t nowNanos() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// One exchange: its nanoseconds, or -1 on a wrong or missing reply.
std::int64_t exchange(int fd) {
  const std::int64_t started = nowNanos();
  if (::send(fd, kRequest, kRequestLength, MSG_NOSIGNAL) != static_cast<ssize_t>(kRequestLength)) {
    return -1;
  }
  char buffer[100];
  std::size_t got = 0;
  while (got < kReplyLength) {
    const ssize_t n = ::recv(fd, buffer + got, sizeof buffer - got, 0);
    if (n <= 0) return -1;
    got += static_cast<std::size_t>(n);
  }
  const std::int64_t elapsed = nowNanos() - started;
  return got == kReplyLength && std::memcmp(buffer, kReply, kReplyLength) == 0 ? elapsed : -1;
}

std::int64_t percentile(std::vector<std::int64_t>& values, double fraction) {
  std::sort(values.begin(), values.end());
  const double position = fraction * static_cast<double>(values.size() - 1);
  const std::size_t low = static_cast<std::size_t>(position);
  const std::size_t high = std::min(low + 1, values.size() - 1);
  return values[low] + static_cast<std::int64_t>(static_cast<double>(values[high] - values[low]) *
                                                 (position - static_cast<double>(low)));
}

int client(long exchanges, long warmup, const std::vector<int>& ports) {
  std::vector<int> fds;
  for (const int port : ports) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in address = loopback(port);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == -1) {
      std::fprintf(stderr, "relay_roundtrip client: port %d: %s\n", port, std::strerror(errno));
      return 1;
    }
    noDelay(fd);
    fds.push_back(fd);
  }
  const std::size_t arms = fds.size();
  std::vector<std::vector<std::int64_t>> times(arms);
  for (auto& t : times) t.reserve(static_cast<std::size_t>(exchanges));
  for (long round = -warmup; round < exchanges; ++round) {
    for (std::size_t i = 0; i < arms; ++i) {
      const std::size_t arm = (static_cast<std::size_t>(round + warmup) + i) % arms;
      const std::int64_t elapsed = exchange(fds[arm]);
      if (elapsed < 0) {
        std::fprintf(stderr, "relay_roundtrip client: port %d: wrong or missing reply\n",
                     ports[arm]);
        return 1;
      }
      if (round >= 0) times[arm].push_back(elapsed);
    }
  }
  for (std::size_t arm = 0; arm < arms; ++arm) {
    ::close(fds[arm]);
    std::printf("%d %lld %lld\n", ports[arm], static_cast<long long>(percentile(times[arm], 0.5)),
                static_cast<long long>(percentile(times[arm], 0.99)));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "station" && argc == 3) return station(std::atoi(argv[2]));
  if (mode == "client" && argc >= 5) {
    std::vector<int> ports;
    for (int i = 4; i < argc; ++i) ports.push_back(std::atoi(argv[i]));
    return client(std::atol(argv[2]), std::atol(argv[3]), ports);
  }
  std::fprintf(stderr,
               "usage: relay_roundtrip station PORT | relay_roundtrip client EXCHANGES WARMUP "
               "PORT...\n");
  return 2;
}

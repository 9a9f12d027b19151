#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

#include "tools/handset/system/idle_cores.h"

namespace basestation {

bool coreToSpare() {
  // The fourth field, "RUNNING/TOTAL", counts the threads ready to run now,
  // the caller among them.
  const int fd = ::open("/proc/loadavg", O_RDONLY | O_CLOEXEC);
  if (fd == -1) return false;
  char text[128];
  const ssize_t got = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (got <= 0) return false;
  text[got] = '\0';
  double averages[3];
  int running = 0;
  if (std::sscanf(text, "%lf %lf %lf %d/", &averages[0], &averages[1], &averages[2], &running) !=
      4) {
    return false;
  }
  return running < static_cast<int>(std::thread::hardware_concurrency());
}

}  // namespace basestation

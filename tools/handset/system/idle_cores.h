// Whether the machine has a core to spare this moment: a thread that looks
// for work without sleeping there takes no one's time.
#pragma once

namespace basestation {

// True when fewer threads are ready to run, the caller among them, than the
// machine has cores (Linux: the running count of /proc/loadavg); false when
// every core is taken or the platform does not tell (Windows).
bool coreToSpare();

}  // namespace basestation

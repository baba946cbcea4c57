// What /proc tells of another process: memory, descriptors, processor
// time; and setting its descriptor limit. And whether a thread of this
// process waits.
#pragma once

#include <sys/types.h>

namespace testing_support {

// Peak resident memory so far, in KiB.
long peakKiB(pid_t pid);
// Resident memory now, in KiB.
long residentKiB(pid_t pid);
// Open descriptors now.
int descriptors(pid_t pid);
// Processor time used so far, user and system, in seconds.
double cpuSeconds(pid_t pid);
// Sets how many descriptors the process may have open.
void limitDescriptors(pid_t pid, long limit);
// Whether thread tid of this process sleeps, waiting for something.
bool sleeping(pid_t tid);

}  // namespace testing_support

// What a test or benchmark reads of a process: resident memory and threads.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

// The resident size of this process in bytes; 0 when it cannot be read.
int64_t ResidentBytes();
// Every thread of this process, the sanitizers' and the GL driver's included.
int ThreadCount();
// The routing workers and watchdogs of this process, by their thread names.
int RoutingThreadCount();

// A thread of a running process as /proc shows it, for tests that look at (or signal) another
// program's routing workers and watchdog, or their own.
struct VGThreadInfo {
  pid_t id = 0;
  std::string name;  // the thread's name (comm), such as "VeinGlow route"
  char state = '?';  // R running, S sleeping, D, T, t, Z...
};
// Every thread of the process (getpid() for this one); empty when the process is gone. One
// listing: taken while threads end, it may miss some (see RoutingThreadCount).
std::vector<VGThreadInfo> VGThreadsOf(pid_t process);
// How many of them carry the name and, unless state is 0, are in that state.
int VGCountThreads(pid_t process, const std::string& name, char state = 0);

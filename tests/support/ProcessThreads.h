// The threads of a running process as /proc shows them: id, name and scheduler state, for tests
// that look at (or signal) a program's routing workers and watchdog.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

struct VGThreadInfo {
  pid_t id = 0;
  std::string name;  // the thread's name (comm), such as "VeinGlow route"
  char state = '?';  // R running, S sleeping, D, T, t, Z...
};

// Every thread of the process (getpid() for this one); empty when the process is gone.
std::vector<VGThreadInfo> VGThreadsOf(pid_t process);
// How many of them carry the name and, unless state is 0, are in that state.
int VGCountThreads(pid_t process, const std::string& name, char state = 0);

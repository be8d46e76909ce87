#include "support/ProcessState.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace {
// Calls visit with the name of each thread's folder under /proc/self/task.
template <typename Visit>
void ForEachThread(Visit visit) {
  DIR* dir = opendir("/proc/self/task");
  if (dir == nullptr) return;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] != '.') visit(entry->d_name);
  }
  closedir(dir);
}
}  // namespace

int64_t ResidentBytes() {
  long pages = 0, resident = 0;
  FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr) return 0;
  if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
  std::fclose(statm);
  return static_cast<int64_t>(resident) * sysconf(_SC_PAGESIZE);
}

int ThreadCount() {
  int count = 0;
  ForEachThread([&](const char*) { ++count; });
  return count;
}

int RoutingThreadCount() {
  int count = 0;
  ForEachThread([&](const char* task) {
    std::ifstream comm(std::string("/proc/self/task/") + task + "/comm");
    std::string name;
    std::getline(comm, name);
    if (name == "VeinGlow route" || name == "VeinGlow watch") ++count;
  });
  return count;
}

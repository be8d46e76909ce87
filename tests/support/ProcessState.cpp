#include "support/ProcessState.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {
// The kernel's own count of this process's threads, from one read of /proc/self/status.
int StatusThreads() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(std::strlen("Threads:")));
  }
  return -1;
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

// Not the entries of /proc/self/task: a listing taken while a thread ends can stop short at the
// ending thread and miss every thread after it, so a count of the entries may read low and pass
// for "the workers are gone" while some still run.
int ThreadCount() { return StatusThreads(); }

int RoutingThreadCount() {
  // The names need the listing; it counts only when the kernel's count is the same before and
  // after it and every thread was listed, so no thread ended or began in between.
  int named = 0;
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const int before = StatusThreads();
    int listed = 0;
    named = 0;
    if (DIR* dir = opendir("/proc/self/task")) {
      while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        ++listed;
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string name;
        std::getline(comm, name);
        if (name == "VeinGlow route" || name == "VeinGlow watch") ++named;
      }
      closedir(dir);
    }
    if (listed == before && StatusThreads() == before) return named;
  }
  return named;
}

std::vector<VGThreadInfo> VGThreadsOf(pid_t process) {
  std::vector<VGThreadInfo> threads;
  const std::string folder = "/proc/" + std::to_string(process) + "/task";
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return threads;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    VGThreadInfo info;
    info.id = static_cast<pid_t>(std::atoi(entry->d_name));
    const std::string task = folder + "/" + entry->d_name;
    std::ifstream comm(task + "/comm");
    if (!std::getline(comm, info.name)) continue;  // ended meanwhile
    // stat: "tid (name) S ..."; the name may hold spaces and parentheses, so the state follows
    // the last ')'.
    std::ifstream statFile(task + "/stat");
    std::stringstream stat;
    stat << statFile.rdbuf();
    const std::string text = stat.str();
    const size_t close = text.rfind(')');
    if (close != std::string::npos && close + 2 < text.size()) info.state = text[close + 2];
    threads.push_back(info);
  }
  closedir(dir);
  return threads;
}

int VGCountThreads(pid_t process, const std::string& name, char state) {
  int count = 0;
  for (const VGThreadInfo& thread : VGThreadsOf(process)) {
    if (thread.name == name && (state == 0 || thread.state == state)) ++count;
  }
  return count;
}

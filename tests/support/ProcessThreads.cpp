/*
 * Lists a process's threads from its task folder under /proc, one entry per thread, and counts
 * those matching a name and state in a fresh listing on each call.
 */
#include "support/ProcessThreads.h"

#include <dirent.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

std::vector<VGThreadInfo> VGThreadsOf(pid_t process) {
  std::vector<VGThreadInfo> threads;
  const std::string folder = "/proc/" + std::to_string(process) + "/task";
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return threads;
  while (dirent* entry = readdir(dir)) {
    // Skips the entries "." and "..", which are not threads.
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
    // In "12 (a) b) S 1" the last parenthesis is at index 8 and the state at 10; a text too short
    // for that leaves the state at '?'.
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

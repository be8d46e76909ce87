// The program's process id in a file while it runs, so that whoever started it (an idle daemon's
// resume command) can end this run and no other: the file stays locked while the process lives,
// and `pkill -L -F PATH` signals only a process whose file is locked. The lock goes with the
// process however it ends, so a file left behind by a crash names nobody.
//
// The path is the user's, so it is taken with care: its folder must be the user's own and
// writable by nobody else (so that no one else can put a file or a link there), the file itself
// is never followed as a symbolic link, and it is a plain file of the user's, 0600.
#pragma once

#include <string>

class VGPidFile {
 public:
  VGPidFile() = default;
  // Removes the file, if it is still this run's.
  ~VGPidFile();
  VGPidFile(const VGPidFile&) = delete;
  VGPidFile& operator=(const VGPidFile&) = delete;

  // Writes this process's id into the file at path and holds its lock. False, with the line that
  // says why, when it cannot (another run holds that file, or the path is not safe to write).
  bool open(const std::string& path, std::string& error);

 private:
  void release();

  int mFolder = -1;
  int mFile = -1;
  std::string mName;
};

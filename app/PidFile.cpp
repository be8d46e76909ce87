#include "app/PidFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app/CommandLine.h"

namespace {

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

VGPidFile::~VGPidFile() {
  if (mFile >= 0) {
    // Another run may have put its own file there since: that one stays.
    struct stat held {}, named {};
    if (fstat(mFile, &held) == 0 && fstatat(mFolder, mName.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        SameFile(held, named)) {
      unlinkat(mFolder, mName.c_str(), 0);
    }
  }
  release();
}

void VGPidFile::release() {
  if (mFile >= 0) close(mFile);
  if (mFolder >= 0) close(mFolder);
  mFile = -1;
  mFolder = -1;
}

bool VGPidFile::open(const std::string& path, std::string& error) {
  const std::string shown = VGEscapeForTerminal(path);
  auto fail = [&](const std::string& line) {
    error = line;
    release();
    return false;
  };
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  mName = slash == std::string::npos ? path : path.substr(slash + 1);
  if (mName.empty() || mName == "." || mName == "..") return fail("the pid file " + shown + " names no file");

  mFolder = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (mFolder < 0) return fail("cannot open the folder of the pid file " + shown + ": " + std::strerror(errno));
  struct stat folderState {};
  if (fstat(mFolder, &folderState) != 0 || folderState.st_uid != geteuid() ||
      (folderState.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return fail("the pid file " + shown + " must be in a folder that is yours and writable by you alone");
  }

  // The run that held the file may remove it between our open and our lock: the lock must be on
  // the file that the path names, so the path is looked at again once the lock is held.
  for (int attempt = 0; attempt < 10; ++attempt) {
    // Not blocking: a FIFO put there must not hold the program up.
    mFile = openat(mFolder, mName.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (mFile < 0) {
      if (errno == ELOOP) return fail("the pid file " + shown + " is a symbolic link");
      return fail("cannot open the pid file " + shown + ": " + std::strerror(errno));
    }
    struct stat held {}, named {};
    if (fstat(mFile, &held) != 0 || !S_ISREG(held.st_mode) || held.st_uid != geteuid()) {
      return fail("the pid file " + shown + " is not a plain file of yours");
    }
    if (flock(mFile, LOCK_EX | LOCK_NB) != 0) {
      if (errno == EWOULDBLOCK) return fail("another run holds the pid file " + shown);
      return fail("cannot lock the pid file " + shown + ": " + std::strerror(errno));
    }
    if (fstatat(mFolder, mName.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(held, named)) {
      const std::string text = std::to_string(getpid()) + "\n";
      if (fchmod(mFile, 0600) != 0 || ftruncate(mFile, 0) != 0 ||
          pwrite(mFile, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) {
        const std::string reason = std::strerror(errno);
        unlinkat(mFolder, mName.c_str(), 0);
        return fail("cannot write the pid file " + shown + ": " + reason);
      }
      return true;
    }
    close(mFile);
    mFile = -1;
  }
  return fail("cannot lock the pid file " + shown + ": it keeps being replaced");
}

#include "platform/KeyValueFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/Log.h"

namespace {
std::function<void()> gBeforeRenameHook;

std::string TrimSpaces(const std::string& s) {
  size_t begin = s.find_first_not_of(" \t\r");
  if (begin == std::string::npos) return "";
  size_t end = s.find_last_not_of(" \t\r");
  return s.substr(begin, end - begin + 1);
}

std::string ErrnoText(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

// Creates every missing folder of the path's parent chain, each private to the user.
bool MakeFolders(const std::string& folder, std::string* error) {
  if (folder.empty()) return true;
  struct stat info;
  if (stat(folder.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return true;
    errno = ENOTDIR;
    *error = ErrnoText("cannot use the folder", folder);
    return false;
  }
  size_t slash = folder.find_last_of('/');
  if (slash != std::string::npos && slash > 0 && !MakeFolders(folder.substr(0, slash), error)) return false;
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    *error = ErrnoText("cannot create the folder", folder);
    return false;
  }
  return true;
}

// The process's umask, read without changing it (umask() would, for every thread at once).
mode_t ProcessUmask() {
  if (FILE* status = std::fopen("/proc/self/status", "r")) {
    char line[256];
    unsigned value = 0;
    bool found = false;
    while (!found && std::fgets(line, sizeof line, status) != nullptr) found = std::sscanf(line, "Umask: %o", &value) == 1;
    std::fclose(status);
    if (found) return static_cast<mode_t>(value);
  }
  return 022;
}

enum class FolderLock { Taken, Busy, Unavailable };

// Waits a little for another program's save to end; one that holds the lock for seconds has
// stopped, and this save fails rather than hang the program. Some file systems give no such
// lock (NFS emulates it with a lock that needs the file open for writing, which a folder
// cannot be).
FolderLock LockFolder(int folderFd) {
  for (int attempt = 0;; ++attempt) {
    if (flock(folderFd, LOCK_EX | LOCK_NB) == 0) return FolderLock::Taken;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return FolderLock::Unavailable;
    if (attempt >= 200) return FolderLock::Busy;
    usleep(10000);
  }
}

bool WriteAll(int fd, const std::string& contents) {
  size_t written = 0;
  while (written < contents.size()) {
    ssize_t n = write(fd, contents.data() + written, contents.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    written += static_cast<size_t>(n);
  }
  return true;
}
}  // namespace

bool VGKeyValueFile::isValidKey(const std::string& key) {
  if (key.empty()) return false;
  for (char c : key) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
              c == '.' || c == '-';
    if (!ok) return false;
  }
  return true;
}

bool VGKeyValueFile::isValidValue(const std::string& value) {
  return value.find_first_of(std::string("\n\r\0", 3)) == std::string::npos;
}

VGKeyValueMap VGKeyValueFile::parse(const std::string& text, const std::string& sourceName) {
  VGKeyValueMap entries;
  int lineNumber = 0;
  int unreadable = 0;
  // Editors that save UTF-8 may put a byte-order mark in front of the first line.
  static const std::string kByteOrderMark = "\xEF\xBB\xBF";
  size_t pos = text.compare(0, kByteOrderMark.size(), kByteOrderMark) == 0 ? kByteOrderMark.size() : 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    ++lineNumber;
    std::string trimmed = TrimSpaces(line);
    if (trimmed.empty() || trimmed[0] == '#') continue;
    size_t equals = trimmed.find('=');
    std::string key = equals == std::string::npos ? "" : TrimSpaces(trimmed.substr(0, equals));
    std::string value = equals == std::string::npos ? "" : TrimSpaces(trimmed.substr(equals + 1));
    if (!isValidKey(key) || !isValidValue(value)) {
      ++unreadable;
      if (unreadable <= kMaxLoggedLines) {
        VGLog("%s: %s line %d is not a key=value line, ignored", "VGKeyValueFile::parse", sourceName.c_str(),
              lineNumber);
      }
      continue;
    }
    entries[key] = value;
  }
  if (unreadable > kMaxLoggedLines) {
    VGLog("%s: %s has %d more lines that are not key=value lines, ignored", "VGKeyValueFile::parse",
          sourceName.c_str(), unreadable - kMaxLoggedLines);
  }
  return entries;
}

VGKeyValueMap VGKeyValueFile::read(const std::string& path) {
  const char* operation = "VGKeyValueFile::read";
  // Only a regular file is a settings file. Anything else (a FIFO, a device, a link to standard
  // input) could block the read for ever or never end, so it is not even opened; the opening
  // does not block either, in case the path changes in between, and what was opened is checked.
  struct stat info;
  if (stat(path.c_str(), &info) != 0) {
    if (errno != ENOENT) VGLog("%s: cannot open %s: %s", operation, path.c_str(), std::strerror(errno));
    return {};
  }
  if (!S_ISREG(info.st_mode)) {
    VGLog("%s: %s is not a regular file, ignored", operation, path.c_str());
    return {};
  }
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    if (errno != ENOENT) VGLog("%s: cannot open %s: %s", operation, path.c_str(), std::strerror(errno));
    return {};
  }
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    VGLog("%s: %s is not a regular file, ignored", operation, path.c_str());
    close(fd);
    return {};
  }
  std::string text;
  char buffer[8192];
  bool tooLarge = static_cast<uint64_t>(info.st_size) > kMaxFileSize;
  while (!tooLarge) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      VGLog("%s: cannot read %s: %s", operation, path.c_str(), std::strerror(errno));
      close(fd);
      return {};
    }
    if (n == 0) break;
    text.append(buffer, static_cast<size_t>(n));
    tooLarge = text.size() > kMaxFileSize;  // it grew while being read
  }
  close(fd);
  if (tooLarge) {
    VGLog("%s: %s is larger than %zu bytes, ignored", operation, path.c_str(), kMaxFileSize);
    return {};
  }
  return parse(text, path);
}

std::string VGKeyValueFile::serialize(const VGKeyValueMap& entries) {
  std::string text;
  for (const auto& [key, value] : entries) {
    if (!isValidKey(key) || !isValidValue(value)) continue;
    text += key + "=" + value + "\n";
  }
  return text;
}

void VGKeyValueFile::setBeforeRenameHookForTesting(std::function<void()> hook) { gBeforeRenameHook = std::move(hook); }

bool VGKeyValueFile::writeAtomically(const std::string& path, const std::string& contents, std::string* error,
                                     mode_t mode) {
  std::string ignored;
  if (error == nullptr) error = &ignored;
  size_t slash = path.find_last_of('/');
  std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  if (!MakeFolders(folder, error)) return false;

  // One save at a time in the folder, under a lock the system lets go of however the program
  // ends. So the temporary file can have a fixed name: a save killed half way leaves that one
  // file, which the next save takes over, instead of a new one at every kill.
  int folderFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFd < 0) {
    *error = ErrnoText("cannot open the folder", folder);
    return false;
  }
  const FolderLock lock = LockFolder(folderFd);
  if (lock == FolderLock::Busy) {
    *error = "cannot lock the folder " + folder + ": another program's save has held it for two seconds";
    close(folderFd);
    return false;
  }
  std::string temporary = path + ".tmp";
  int fd = -1;
  if (lock == FolderLock::Taken) {
    // A file left there by a killed save is replaced, never written through: a new file, private
    // to the user, and no link followed.
    unlink(temporary.c_str());
    fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  } else {
    // Without the lock, a temporary file of this save's own, so that two saves never share one.
    // It is made private; a wider mode is given once it is there.
    temporary += "-XXXXXX";
    fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd >= 0 && (mode & ~static_cast<mode_t>(0600)) != 0) fchmod(fd, mode & ~ProcessUmask());
  }
  if (fd < 0) {
    *error = ErrnoText("cannot create a temporary file in", folder);
    close(folderFd);
    return false;
  }
  auto fail = [&](const std::string& what) {
    *error = ErrnoText(what, temporary);
    if (fd >= 0) close(fd);
    unlink(temporary.c_str());
    close(folderFd);
    return false;
  };
  if (!WriteAll(fd, contents)) return fail("cannot write");
  if (fsync(fd) != 0) return fail("cannot sync");
  int closed = close(fd);
  fd = -1;
  if (closed != 0) return fail("cannot close");
  if (gBeforeRenameHook) gBeforeRenameHook();
  if (rename(temporary.c_str(), path.c_str()) != 0) return fail("cannot rename over " + path + " the file");

  // The rename is durable only once the folder itself is on disk.
  if (fsync(folderFd) != 0) {
    VGLog("%s: cannot sync the folder %s: %s", "VGKeyValueFile::writeAtomically", folder.c_str(), std::strerror(errno));
  }
  close(folderFd);  // and with it the lock
  return true;
}

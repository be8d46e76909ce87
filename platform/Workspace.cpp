/*
 * Checks a path or address, then hands it to the opener program. openFile and openURL log a
 * refused target and return false; an accepted one goes through open, which runs the opener set
 * for testing if there is one, else SpawnOpener. Nothing waits for the program to finish, so true
 * means only that it started.
 */
#include "platform/Workspace.h"

#include <glib.h>
#include <sys/stat.h>

#include <strings.h>

#include "platform/Log.h"

namespace {
bool HasControlOrSpace(const std::string& text) {
  // Unsigned, so that the bytes of UTF-8 text, 0x80 and up, do not compare as negative and count
  // as control characters.
  for (unsigned char c : text) {
    if (c <= ' ' || c == 0x7f) return true;
  }
  return false;
}

// Starts argv[0] from the PATH without a shell; GLib reaps the child.
bool SpawnOpener(const std::vector<std::string>& argv) {
  std::vector<gchar*> cargv;
  // The pointers borrow the strings of argv, which must stay unchanged until the spawn call
  // returns.
  for (const std::string& arg : argv) cargv.push_back(const_cast<gchar*>(arg.c_str()));
  cargv.push_back(nullptr);
  GError* error = nullptr;
  gboolean started = g_spawn_async(nullptr, cargv.data(), nullptr,
                                   static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL |
                                                            G_SPAWN_STDERR_TO_DEV_NULL),
                                   nullptr, nullptr, nullptr, &error);
  if (!started) {
    VGLog("%s: cannot start %s: %s", "VGWorkspace", argv[0].c_str(), error != nullptr ? error->message : "unknown");
    g_clear_error(&error);
  }
  return started;
}
}  // namespace

VGWorkspace& VGWorkspace::sharedWorkspace() {
  static VGWorkspace* workspace = new VGWorkspace;
  return *workspace;
}

void VGWorkspace::setOpenerForTesting(Opener opener) { mOpener = std::move(opener); }

bool VGWorkspace::isOpenablePath(const std::string& path) {
  struct stat info;
  // stat reads only up to the first null byte, so a path containing one would be checked as a
  // different, shorter path. Folders pass as well as files.
  return !path.empty() && path[0] == '/' && path.find('\0') == std::string::npos && stat(path.c_str(), &info) == 0;
}

bool VGWorkspace::isOpenableAddress(const std::string& address) {
  bool http = address.size() > 7 && strncasecmp(address.c_str(), "http://", 7) == 0;
  bool https = address.size() > 8 && strncasecmp(address.c_str(), "https://", 8) == 0;
  return (http || https) && !HasControlOrSpace(address);
}

bool VGWorkspace::open(const std::string& operation, const std::string& target) {
  std::vector<std::string> argv = {"xdg-open", target};
  bool started = mOpener ? mOpener(argv) : SpawnOpener(argv);
  if (!started) VGLog("%s: could not open %s", operation.c_str(), target.c_str());
  return started;
}

bool VGWorkspace::openFile(const std::string& path) {
  if (!isOpenablePath(path)) {
    VGLog("%s: refused \"%s\": not an absolute path to an existing file", "-[VGWorkspace openFile:]", path.c_str());
    return false;
  }
  return open("-[VGWorkspace openFile:]", path);
}

bool VGWorkspace::openURL(const std::string& address) {
  if (!isOpenableAddress(address)) {
    VGLog("%s: refused \"%s\": not an http or https address", "-[VGWorkspace openURL:]", address.c_str());
    return false;
  }
  return open("-[VGWorkspace openURL:]", address);
}

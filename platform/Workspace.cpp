/*
 * Hands a file path or web address to xdg-open and reports how that ended. openFile and openURL
 * check their argument first; a refused one is logged and passed to done before the call returns
 * false. An accepted one goes to open, which starts the program and returns without waiting for
 * it. The wait status arrives later through the main loop, failureOfExit turns it into text, and
 * that text reaches the log and done.
 */
#include "platform/Workspace.h"

#include <glib.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <strings.h>

#include <memory>

#include "platform/Log.h"

namespace {
bool HasControlOrSpace(const std::string& text) {
  // Unsigned, because the bytes of UTF-8 letters are 0x80 and up: as signed chars they would be
  // negative and count as control characters.
  for (unsigned char c : text) {
    if (c <= ' ' || c == 0x7f) return true;
  }
  return false;
}

using ExitHandler = std::function<void(int waitStatus)>;

void OpenerExited(GPid pid, gint waitStatus, gpointer data) {
  // Takes over the handler that SpawnOpener allocated, so it is freed once it has run.
  std::unique_ptr<ExitHandler> exited(static_cast<ExitHandler*>(data));
  g_spawn_close_pid(pid);
  (*exited)(waitStatus);
}

// Starts argv[0] from the PATH without a shell and watches for its end on the main loop, which
// reaps it. False, with the reason, when it could not be started.
bool SpawnOpener(const std::vector<std::string>& argv, ExitHandler exited, std::string* reason) {
  std::vector<gchar*> cargv;
  for (const std::string& arg : argv) cargv.push_back(const_cast<gchar*>(arg.c_str()));
  cargv.push_back(nullptr);
  GError* error = nullptr;
  GPid pid = 0;
  // G_SPAWN_DO_NOT_REAP_CHILD leaves the ended child to the watch below; without it GLib would
  // reap the child itself and its status would be lost.
  gboolean started = g_spawn_async(nullptr, cargv.data(), nullptr,
                                   static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD |
                                                            G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
                                   nullptr, nullptr, &pid, &error);
  if (!started) {
    *reason = "cannot start " + argv[0] + ": " + (error != nullptr ? error->message : "unknown");
    g_clear_error(&error);
    return false;
  }
  g_child_watch_add(pid, OpenerExited, new ExitHandler(std::move(exited)));
  return true;
}
}  // namespace

VGWorkspace& VGWorkspace::sharedWorkspace() {
  // Never deleted, so the reference stays valid even while static objects are destroyed at exit.
  static VGWorkspace* workspace = new VGWorkspace;
  return *workspace;
}

void VGWorkspace::setOpenerForTesting(Opener opener) { mOpener = std::move(opener); }

bool VGWorkspace::isOpenablePath(const std::string& path) {
  struct stat info;
  // stat reads only up to a NUL, so a path holding one would be checked as a shorter path. A
  // directory passes too.
  return !path.empty() && path[0] == '/' && path.find('\0') == std::string::npos && stat(path.c_str(), &info) == 0;
}

bool VGWorkspace::isOpenableAddress(const std::string& address) {
  bool http = address.size() > 7 && strncasecmp(address.c_str(), "http://", 7) == 0;
  bool https = address.size() > 8 && strncasecmp(address.c_str(), "https://", 8) == 0;
  return (http || https) && !HasControlOrSpace(address);
}

std::string VGWorkspace::failureOfExit(int waitStatus) {
  if (WIFSIGNALED(waitStatus)) return "xdg-open was ended by signal " + std::to_string(WTERMSIG(waitStatus));
  if (!WIFEXITED(waitStatus)) return "xdg-open ended abnormally";
  // xdg-open's own exit statuses.
  switch (WEXITSTATUS(waitStatus)) {
    case 0: return "";
    case 1: return "xdg-open refused its command line (exit status 1)";
    case 2: return "xdg-open found no such file (exit status 2)";
    case 3: return "no browser or other program to open it was found (xdg-open exit status 3)";
    case 4: return "the program that was to open it failed (xdg-open exit status 4)";
    default: return "xdg-open failed (exit status " + std::to_string(WEXITSTATUS(waitStatus)) + ")";
  }
}

bool VGWorkspace::open(const std::string& operation, const std::string& target, OpenHandler done) {
  std::vector<std::string> argv = {"xdg-open", target};
  // One line in the log for every open that fails, however it fails.
  auto finish = [operation, target, done](const std::string& failure) {
    if (!failure.empty()) VGLog("%s: could not open %s: %s", operation.c_str(), target.c_str(), failure.c_str());
    if (done) done(failure);
  };
  // Holds copies of the texts and of done, since it may run after open has returned.
  ExitHandler exited = [finish](int waitStatus) { finish(failureOfExit(waitStatus)); };
  // Stands when a replaced opener returns false, as only SpawnOpener can give a reason of its own.
  std::string reason = "xdg-open did not start";
  bool started = mOpener ? mOpener(argv, exited) : SpawnOpener(argv, exited, &reason);
  if (!started) finish(reason);
  return started;
}

bool VGWorkspace::openFile(const std::string& path, OpenHandler done) {
  if (!isOpenablePath(path)) {
    VGLog("%s: refused \"%s\": not an absolute path to an existing file", "-[VGWorkspace openFile:]", path.c_str());
    if (done) done("it is not an absolute path to an existing file");
    return false;
  }
  return open("-[VGWorkspace openFile:]", path, std::move(done));
}

bool VGWorkspace::openURL(const std::string& address, OpenHandler done) {
  if (!isOpenableAddress(address)) {
    VGLog("%s: refused \"%s\": not an http or https address", "-[VGWorkspace openURL:]", address.c_str());
    if (done) done("it is not an http or https address");
    return false;
  }
  return open("-[VGWorkspace openURL:]", address, std::move(done));
}

/*
 * Runs a headless compositor in a temporary folder of its own and takes screenshots of its
 * outputs, which are loaded into memory so that pixels can be counted. The constructor makes the
 * folder and the configuration, forks the compositor and waits until it lists its outputs; when a
 * step fails it leaves the reason in mFailure. mPid is positive while there is a child to end, and
 * mSocket must be set before client tools can reach it.
 */
#include "SwayServer.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/ChildProcess.h"
#include "support/WaitUntil.h"

namespace {

constexpr uid_t kNobody = 65534;

bool NearlyWhite(const uint8_t* p) { return p[0] > 200 && p[1] > 200 && p[2] > 200; }

// The compositor's Wayland socket in its runtime folder, once it is there.
std::string FindSocket(const std::string& folder) {
  // A name such as wayland-1 is taken and wayland-1.lock is passed over because of its dot. The
  // result stays empty while the folder has no socket or cannot be opened.
  std::string found;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name.rfind("wayland-", 0) == 0 && name.find('.') == std::string::npos) found = name;
    }
    closedir(dir);
  }
  return found;
}

bool ReadPPM(const std::string& path, VGRGBScreenshot& image) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int width = 0, height = 0, maxValue = 0;
  in >> magic >> width >> height >> maxValue;
  // Accepts only the binary form with one byte per colour, which is what the three bytes per pixel
  // below rely on.
  if (!in || magic != "P6" || maxValue != 255 || width <= 0 || height <= 0) return false;
  // Exactly one byte is skipped: skipping all white space would swallow leading pixel bytes that
  // happen to have such values.
  in.get();  // the one white space after the header
  // Filled apart from the image, so a file that ends early leaves the caller's image as it was.
  std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
  in.read(reinterpret_cast<char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
  if (!in) return false;
  image.width = width;
  image.height = height;
  image.rgb = std::move(rgb);
  return true;
}

}  // namespace

std::string VGFindTool(const std::string& name) {
  // Looks in fixed folders and not in PATH, so the result does not depend on the environment of
  // the test; empty when none has the tool.
  for (const char* dir : {"/usr/bin", "/usr/local/bin", "/bin"}) {
    const std::string path = std::string(dir) + "/" + name;
    if (access(path.c_str(), X_OK) == 0) return path;
  }
  return "";
}

int VGRGBScreenshot::countWhite(int x, int y, int w, int h) const {
  int count = 0;
  // The rectangle is clipped to the picture: x = -5 with w = 20 covers columns 0 to 14.
  for (int row = std::max(y, 0); row < std::min(y + h, height); ++row) {
    for (int column = std::max(x, 0); column < std::min(x + w, width); ++column) {
      if (NearlyWhite(pixel(column, row))) ++count;
    }
  }
  return count;
}

int VGRGBScreenshot::countNear(int x, int y, int w, int h, uint8_t r, uint8_t g, uint8_t b, int tolerance) const {
  int count = 0;
  for (int row = std::max(y, 0); row < std::min(y + h, height); ++row) {
    for (int column = std::max(x, 0); column < std::min(x + w, width); ++column) {
      const uint8_t* p = pixel(column, row);
      // The comparison is strict: a tolerance of 10 admits differences up to 9, and 0 matches
      // nothing.
      if (std::abs(p[0] - r) < tolerance && std::abs(p[1] - g) < tolerance && std::abs(p[2] - b) < tolerance) ++count;
    }
  }
  return count;
}

int VGRGBScreenshot::squaresWithDetail(int side) const {
  int count = 0;
  // Only whole squares count: at a width of 100 and a side of 32 there are three across, and the
  // last 4 columns are left out. The side must be positive, or the loops would not advance.
  for (int top = 0; top + side <= height; top += side) {
    for (int left = 0; left + side <= width; left += side) {
      const uint8_t* first = pixel(left, top);
      bool uniform = true;
      for (int row = top; row < top + side && uniform; ++row) {
        for (int column = left; column < left + side && uniform; ++column) {
          uniform = std::memcmp(pixel(column, row), first, 3) == 0;
        }
      }
      if (!uniform) ++count;
    }
  }
  return count;
}

VGSwayServer::VGSwayServer(const std::vector<VGSwayOutput>& outputs) {
  const std::string sway = VGFindTool("sway");
  if (sway.empty()) {
    mFailure = "sway is not installed (scripts/deps --test installs it)";
    return;
  }
  char folder[] = "/tmp/veinglow-sway-XXXXXX";
  // mkdtemp writes the final name into the array. mFolder is set only after it succeeds, so the
  // destructor removes nothing but a folder made here.
  if (mkdtemp(folder) == nullptr) {
    mFailure = std::string("mkdtemp: ") + std::strerror(errno);
    return;
  }
  mFolder = folder;
  mRuntimeDir = mFolder + "/run";
  const bool asRoot = geteuid() == 0;
  // The compositor's user reaches its files through the test's folder, and nothing else.
  chmod(mFolder.c_str(), 0711);
  mkdir(mRuntimeDir.c_str(), 0700);
  // Started by root, the compositor runs as kNobody, which could not enter a 0700 folder owned by
  // root.
  if (asRoot && chown(mRuntimeDir.c_str(), kNobody, kNobody) != 0) {
    mFailure = std::string("chown: ") + std::strerror(errno);
    return;
  }
  const std::string config = mFolder + "/config";
  {
    // The inner scope closes the file, so its text is written out before the compositor reads it.
    std::ofstream out(config);
    // No border or title bar: a window's picture is the whole output's. No background colour
    // either: it would be drawn over the background layer.
    out << "default_border none\ndefault_floating_border none\nfocus_follows_mouse no\n";
    for (size_t i = 0; i < outputs.size(); ++i) {
      out << "output HEADLESS-" << i + 1 << " mode " << outputs[i].width << "x" << outputs[i].height << " scale "
          << outputs[i].scale << "\n";
    }
  }
  chmod(config.c_str(), 0644);
  const std::string log = mFolder + "/sway.log";

  const std::vector<std::string> env = {
      "PATH=/usr/bin:/bin",
      "HOME=" + mFolder,
      "XDG_RUNTIME_DIR=" + mRuntimeDir,
      "WLR_BACKENDS=headless",
      "WLR_RENDERER=pixman",
      "WLR_HEADLESS_OUTPUTS=" + std::to_string(outputs.size()),
      "WLR_LIBINPUT_NO_DEVICES=1",
  };
  // Without -Dnoscanout a full-screen surface goes straight to the output, and screenshots of it
  // come back stale.
  const std::vector<std::string> argv = {sway, "-Dnoscanout", "-c", config};
  // Opened before the fork, under the test's own user: the child keeps the descriptor after
  // changing user, when it could no longer open the file itself.
  const int logFd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const pid_t parent = getpid();
  mPid = fork();
  if (mPid == 0) {
    if (logFd >= 0) {
      dup2(logFd, STDOUT_FILENO);
      dup2(logFd, STDERR_FILENO);
    }
    // Groups first and the user last, because after setuid the process would no longer have the
    // right to change its groups.
    if (asRoot && (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)) _exit(126);
    // A test that dies without its destructors must not leave its compositor behind. A change of
    // user clears the signal, so it is asked for afterwards.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // If the test died before prctl took effect, the signal would never come; a different parent
    // reveals that.
    if (getppid() != parent) _exit(125);
    std::vector<char*> args, envp;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    args.push_back(nullptr);
    envp.push_back(nullptr);
    execve(args[0], args.data(), envp.data());
    // Reached only when execve fails, since it does not return otherwise.
    _exit(127);
  }
  if (logFd >= 0) close(logFd);
  if (mPid < 0) {
    mFailure = std::string("fork: ") + std::strerror(errno);
    return;
  }

  // The socket comes before the outputs: the compositor is ready once it lists all of them.
  std::string socket;
  bool ready = VGWaitUntil(15, [&] {
    // A compositor that has already ended stops the wait at once. This call reaps it, so the check
    // after the wait gets -1, also nonzero, and takes the failure branch.
    if (waitpid(mPid, nullptr, WNOHANG) != 0) return true;
    if (socket.empty()) socket = FindSocket(mRuntimeDir);
    if (socket.empty()) return false;
    // Set before the tool runs, because clientEnvironment passes it on as WAYLAND_DISPLAY.
    mSocket = socket;
    std::string listed;
    if (runTool({"swaymsg", "-t", "get_outputs", "-r"}, &listed) != 0) return false;
    size_t count = 0;
    for (size_t at = listed.find("\"HEADLESS-"); at != std::string::npos; at = listed.find("\"HEADLESS-", at + 1)) {
      ++count;
    }
    return count >= outputs.size();
  });
  if (!ready || waitpid(mPid, nullptr, WNOHANG) != 0) {
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    mFailure = "sway did not start: " + text.str().substr(0, 2000);
    mSocket.clear();
    stop();
  }
}

VGSwayServer::~VGSwayServer() {
  stop();
  // Removed only after the compositor has been stopped, so that it is not still writing there.
  if (!mFolder.empty()) std::system(("rm -rf '" + mFolder + "'").c_str());
}

// The control socket is named after the compositor's user and process. Started by root as process
// 812, it is sway-ipc.65534.812.sock, with the id of kNobody instead of the test's own.
std::map<std::string, std::optional<std::string>> VGSwayServer::clientEnvironment() const {
  return {{"XDG_RUNTIME_DIR", mRuntimeDir},
          {"WAYLAND_DISPLAY", mSocket},
          {"SWAYSOCK", mRuntimeDir + "/sway-ipc." + std::to_string(geteuid() == 0 ? kNobody : geteuid()) + "." +
                           std::to_string(mPid) + ".sock"},
          {"DISPLAY", std::nullopt},
          {"XSCREENSAVER_WINDOW", std::nullopt}};
}

int VGSwayServer::runTool(const std::vector<std::string>& argv, std::string* out) const {
  std::vector<std::string> args = argv;
  const std::string path = VGFindTool(args[0]);
  // The same code the child gives when it cannot execute its program, so callers see a missing
  // tool as an ordinary failure.
  if (path.empty()) return 127;
  args[0] = path;
  return VGRunProgram(args, out, nullptr, clientEnvironment(), 20);
}

bool VGSwayServer::screenshot(const std::string& output, VGRGBScreenshot& image) const {
  const std::string path = mFolder + "/shot-" + output + ".ppm";
  if (runTool({"grim", "-t", "ppm", "-o", output, path}) != 0) return false;
  const bool read = ReadPPM(path, image);
  // The picture's file goes whether or not it could be read.
  unlink(path.c_str());
  return read;
}

void VGSwayServer::kill() {
  if (mPid <= 0) return;
  ::kill(mPid, SIGKILL);
  // SIGKILL cannot be caught, so this wait needs no deadline. With mPid at -1 a later stop() does
  // nothing.
  waitpid(mPid, nullptr, 0);
  mPid = -1;
}

void VGSwayServer::stop() {
  if (mPid <= 0) return;
  ::kill(mPid, SIGTERM);
  int status = 0;
  // Gives the compositor five seconds to end by itself, looking every 10 ms, before it is killed.
  // Each way out of the loop has reaped the child.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (waitpid(mPid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(mPid, SIGKILL);
      waitpid(mPid, &status, 0);
      break;
    }
    usleep(10000);
  }
  mPid = -1;
}

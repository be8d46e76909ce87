/*
 * Forks a child whose standard output and error go into two temporary files, and reaps it by
 * polling. The files are made before the fork, so both processes know the same paths; the child
 * opens them itself, and the parent reads them whenever asked. waitFor is the one place that
 * reaps. It keeps the result in mStatus, which signal and the destructor check before they use the
 * process id.
 */
#include "support/ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string MakeTempFile() {
  char path[] = "/tmp/veinglow-child-XXXXXX";
  int fd = mkstemp(path);
  if (fd >= 0) close(fd);
  return path;
}

}  // namespace

VGChildProcess::VGChildProcess(const std::vector<std::string>& argv,
                               const std::map<std::string, std::optional<std::string>>& env,
                               const std::vector<int>& ignoredSignals)
    : mOutPath(MakeTempFile()), mErrPath(MakeTempFile()) {
  mPid = fork();
  if (mPid == 0) {
    // An ignored signal stays ignored across exec.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    for (int signalNumber : ignoredSignals) sigaction(signalNumber, &ignore, nullptr);
    for (const auto& [name, value] : env) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
    redirectOutput();
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    // Reached only when execv fails. _exit skips the exit handlers and stdio buffers copied from
    // the parent.
    _exit(127);
  }
}

VGChildProcess::VGChildProcess(const std::function<int()>& body) : mOutPath(MakeTempFile()), mErrPath(MakeTempFile()) {
  std::fflush(nullptr);  // nothing buffered here may come out twice
  mPid = fork();
  if (mPid == 0) {
    redirectOutput();
    const int status = body();
    // _exit does not flush stdio, so what body printed could be lost without this.
    std::fflush(nullptr);
    _exit(status);
  }
}

void VGChildProcess::redirectOutput() const {
  int out = open(mOutPath.c_str(), O_WRONLY | O_TRUNC);
  int err = open(mErrPath.c_str(), O_WRONLY | O_TRUNC);
  dup2(out, 1);
  dup2(err, 2);
  // If open itself returned 1 or 2, closing it would undo the redirection.
  if (out > STDERR_FILENO) close(out);
  if (err > STDERR_FILENO) close(err);
}

VGChildProcess::~VGChildProcess() {
  if (mPid > 0 && !mStatus) {
    kill(mPid, SIGKILL);
    // Reaping here keeps the killed child from staying a zombie.
    waitFor(10);
  }
  unlink(mOutPath.c_str());
  unlink(mErrPath.c_str());
}

bool VGChildProcess::running() { return !waitFor(0).has_value(); }

void VGChildProcess::signal(int signalNumber) {
  // Once reaped, the id may belong to another process.
  if (mPid > 0 && !mStatus) kill(mPid, signalNumber);
}

std::optional<int> VGChildProcess::waitFor(double seconds) {
  if (mStatus || mPid <= 0) return mStatus;
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (true) {
    int status = 0;
    pid_t done = waitpid(mPid, &status, WNOHANG);
    if (done == mPid) {
      // Exit code 3 gives 3; death by SIGKILL, signal 9, gives 137.
      mStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return mStatus;
    }
    // Checked after waitpid, so a wait of 0 still polls once.
    if (std::chrono::steady_clock::now() >= end) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::string VGChildProcess::output() const { return ReadFile(mOutPath); }
std::string VGChildProcess::errors() const { return ReadFile(mErrPath); }

std::string VGChildProcess::enginePath() {
  if (const char* dir = std::getenv("VEINGLOW_BINARY_DIR")) return std::string(dir) + "/veinglow";
  // Run by hand: the tests sit in tests/ of the build folder, the program one level up.
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  // readlink adds no terminator, so its length bounds the text.
  std::string path(self, n > 0 ? static_cast<size_t>(n) : 0);
  // /b/tests/t becomes /b/tests here and /b/veinglow below.
  path = path.substr(0, path.rfind('/'));
  return path.substr(0, path.rfind('/')) + "/veinglow";
}

int VGRunProgram(const std::vector<std::string>& argv, std::string* out, std::string* err,
                 const std::map<std::string, std::optional<std::string>>& env, double seconds) {
  VGChildProcess child(argv, env);
  std::optional<int> status = child.waitFor(seconds);
  // A program killed here for overrunning its time gives 137; -1 is left for one not reaped even
  // then.
  if (!status) {
    child.signal(SIGKILL);
    status = child.waitFor(10);
  }
  if (out != nullptr) *out = child.output();
  if (err != nullptr) *err = child.errors();
  return status.value_or(-1);
}

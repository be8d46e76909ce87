/*
 * Runs an Xvfb child process for the length of an object's life. The constructor forks it with one
 * end of a pipe, and reads from the other end the display number that the server picked; stop()
 * ends and reaps the child. A failed start leaves mFailure set and the display name empty.
 */
#include "XvfbServer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

VGXvfbServer::VGXvfbServer(int width, int height, int depth) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) {
    mFailure = std::string("pipe: ") + std::strerror(errno);
    return;
  }
  const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(depth);
  const std::string displayFd = std::to_string(pipeFds[1]);
  // Built before the fork, so the child only has to make system calls. The entries point into
  // displayFd and screen, which must outlive the exec.
  std::vector<const char*> argv = {"Xvfb", "-displayfd", displayFd.c_str(), "-screen", "0", screen.c_str(),
                                   "-nolisten", "tcp", "-noreset", nullptr};
  mPid = fork();
  if (mPid == 0) {
    // A test that dies without its destructors (a crash, a timeout) must not leave its server
    // behind: the server goes with the process that started it.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The child keeps the write end open across the exec, as Xvfb writes its number there.
    close(pipeFds[0]);
    const int devNull = open("/dev/null", O_WRONLY);
    if (devNull >= 0) {
      dup2(devNull, STDOUT_FILENO);
      dup2(devNull, STDERR_FILENO);
    }
    execvp(argv[0], const_cast<char* const*>(argv.data()));
    _exit(127);
  }
  // With the write end still open here, a dead Xvfb would never show up as the end of the pipe.
  close(pipeFds[1]);
  if (mPid < 0) {
    mFailure = std::string("fork: ") + std::strerror(errno);
    close(pipeFds[0]);
    return;
  }

  // Xvfb writes the display number and a newline once it accepts connections.
  std::string number;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd waitFor{pipeFds[0], POLLIN, 0};
    if (poll(&waitFor, 1, 100) <= 0) continue;
    char c;
    const ssize_t got = read(pipeFds[0], &c, 1);
    if (got <= 0) break;  // Xvfb ended without naming a display
    if (c == '\n') break;
    number += c;
  }
  close(pipeFds[0]);
  if (number.empty()) {
    mFailure = "Xvfb did not start (is it installed?)";
    stop();
    return;
  }
  mDisplayName = ":" + number;
}

VGXvfbServer::~VGXvfbServer() { stop(); }

// Does nothing when no child is left, so a failed constructor and the destructor can both call it.
void VGXvfbServer::stop() {
  if (mPid <= 0) return;
  kill(mPid, SIGTERM);
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // waitpid gives 0 while the child still runs; any other result ends the loop. After five seconds
  // the child is killed outright and then reaped, so no zombie remains.
  while (waitpid(mPid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(mPid, SIGKILL);
      waitpid(mPid, &status, 0);
      break;
    }
    usleep(10000);
  }
  mPid = -1;
  mDisplayName.clear();
}

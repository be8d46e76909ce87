#include "app/EndingSignals.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "platform/EndRequest.h"

namespace {

constexpr int kEndingSignals[] = {SIGTERM, SIGINT, SIGHUP};

std::atomic<int> gReceived{0};
static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");
int gWakePipe[2] = {-1, -1};

void OnEndingSignal(int signalNumber) {
  const int savedErrno = errno;
  int none = 0;
  gReceived.compare_exchange_strong(none, signalNumber);
  VGRequestEnd();
  if (gWakePipe[1] >= 0) {
    const char byte = 1;
    // The pipe never blocks; a full one already holds a wake-up.
    [[maybe_unused]] const ssize_t written = write(gWakePipe[1], &byte, 1);
  }
  errno = savedErrno;
}

}  // namespace

namespace VGEndingSignals {

void catchFromNow() {
  if (pipe2(gWakePipe, O_CLOEXEC | O_NONBLOCK) != 0) gWakePipe[0] = gWakePipe[1] = -1;
  sigset_t ending;
  sigemptyset(&ending);
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = OnEndingSignal;
  // Blocking calls carry on after the handler: the end is taken up where the run looks for it.
  action.sa_flags = SA_RESTART;
  for (int signalNumber : kEndingSignals) sigaddset(&action.sa_mask, signalNumber);
  for (int signalNumber : kEndingSignals) {
    // A signal ignored at start stays ignored, as for every program: nohup leaves SIGHUP so, and
    // a shell leaves SIGINT so for a job it runs in the background.
    struct sigaction atStart;
    if (sigaction(signalNumber, nullptr, &atStart) == 0 && atStart.sa_handler == SIG_IGN) continue;
    sigaction(signalNumber, &action, nullptr);
    sigaddset(&ending, signalNumber);
  }
  // A signal that came before, while the program was started with them blocked, is taken now; a
  // program that kept them blocked could not be ended.
  pthread_sigmask(SIG_UNBLOCK, &ending, nullptr);
}

int received() { return gReceived.load(); }

int wakeDescriptor() { return gWakePipe[0]; }

void endByTheSignalReceived() {
  const int signalNumber = received();
  if (signalNumber == 0) return;
  std::fflush(nullptr);
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = SIG_DFL;
  sigaction(signalNumber, &action, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signalNumber);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  raise(signalNumber);
  // Not reached: the default action of each of the three ends the process.
  _exit(128 + signalNumber);
}

}  // namespace VGEndingSignals

// An X server of the test's own: Xvfb on a display it picks itself (-displayfd), so parallel runs
// never share a display, stopped by its process id when the object goes away.
#pragma once

#include <sys/types.h>

#include <string>

class VGXvfbServer {
 public:
  // Starts Xvfb with one screen of the given size and depth and waits (up to about ten seconds)
  // until it names its display. isRunning() tells whether that worked.
  explicit VGXvfbServer(int width = 1024, int height = 768, int depth = 24);
  ~VGXvfbServer();
  VGXvfbServer(const VGXvfbServer&) = delete;
  VGXvfbServer& operator=(const VGXvfbServer&) = delete;

  bool isRunning() const { return mPid > 0 && !mDisplayName.empty(); }
  // The server's process id (tests that stop or kill the server under a client), or -1.
  pid_t pid() const { return mPid; }
  // ":N", for XOpenDisplay or the DISPLAY variable of a child.
  const std::string& displayName() const { return mDisplayName; }
  // Why it did not start, for the test's skip message.
  const std::string& failure() const { return mFailure; }

 private:
  void stop();

  pid_t mPid = -1;
  std::string mDisplayName;
  std::string mFailure;
};

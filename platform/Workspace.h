// Opening files and web addresses with the user's default applications: xdg-open, started
// without a shell, the path or address passed as its one argument. Only an absolute path or an
// http(s) address is passed on, so that nothing can be taken for an option of the opener.
#pragma once

#include <functional>
#include <string>
#include <vector>

class VGWorkspace {
 public:
  static VGWorkspace& sharedWorkspace();

  // What became of an open: an empty text when the opener opened it, else why it did not (one
  // line, already logged). It runs once, on the main loop when the opener ends: xdg-open says
  // only by its exit status that no browser or viewer was there to take the page.
  using OpenHandler = std::function<void(const std::string& failure)>;

  // True when the opener was started. A path that is not absolute, or does not exist, is refused.
  bool openFile(const std::string& path, OpenHandler done = nullptr);
  // True when the opener was started. Only http:// and https:// addresses without spaces or
  // control characters are passed on.
  bool openURL(const std::string& address, OpenHandler done = nullptr);

  static bool isOpenablePath(const std::string& path);
  static bool isOpenableAddress(const std::string& address);
  // Why an opener that ended with this wait status did not open its argument; empty when it did.
  static std::string failureOfExit(int waitStatus);

  // Test seam: replaces starting the program. It receives the argument vector and says whether
  // the program started; one that started calls exited with its wait status when it ends (at
  // once or later, on the main thread). nullptr restores xdg-open.
  using Opener = std::function<bool(const std::vector<std::string>& argv, std::function<void(int waitStatus)> exited)>;
  void setOpenerForTesting(Opener opener);

 private:
  bool open(const std::string& operation, const std::string& target, OpenHandler done);
  Opener mOpener;
};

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

  // True when the opener was started. A path that is not absolute, or does not exist, is refused.
  bool openFile(const std::string& path);
  // True when the opener was started. Only http:// and https:// addresses without spaces or
  // control characters are passed on.
  bool openURL(const std::string& address);

  static bool isOpenablePath(const std::string& path);
  static bool isOpenableAddress(const std::string& address);

  // Test seam: replaces starting the program; it receives the argument vector and says whether
  // the program started. nullptr restores xdg-open.
  using Opener = std::function<bool(const std::vector<std::string>& argv)>;
  void setOpenerForTesting(Opener opener);

 private:
  bool open(const std::string& operation, const std::string& target);
  Opener mOpener;
};

// A Wayland compositor of the test's own: sway on its headless backend with software rendering,
// in a runtime folder of its own (so parallel runs never share a socket), stopped by its process
// id when the object goes away. sway refuses to run as root, so a test that runs as root starts
// it as the unprivileged user nobody; root's clients can still use its socket. The screenshots
// (grim), typed keys (wtype) and window commands (swaymsg) of a test go through it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

// A screenshot: RGB bytes, 3 per pixel, rows from the top.
struct VGRGBScreenshot {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;

  const uint8_t* pixel(int x, int y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
  // The pixels inside the rectangle (clipped to the image) that are nearly white: node squares.
  int countWhite(int x, int y, int width, int height) const;
  int countWhite() const { return countWhite(0, 0, width, height); }
  // The pixels inside the rectangle close to the colour: each channel less than tolerance off.
  int countNear(int x, int y, int width, int height, uint8_t r, uint8_t g, uint8_t b, int tolerance = 24) const;
  // The aligned squares of side by side pixels that are not all of one colour: none in a picture
  // drawn at a lower resolution and scaled up.
  int squaresWithDetail(int side) const;
};

// One headless output: its mode in pixels and its scale.
struct VGSwayOutput {
  int width = 640;
  int height = 480;
  int scale = 1;
};

class VGSwayServer {
 public:
  // Starts sway with these outputs (named HEADLESS-1, HEADLESS-2, ...) and waits (up to about
  // fifteen seconds) until it lists all of them. isRunning() tells whether that worked.
  explicit VGSwayServer(const std::vector<VGSwayOutput>& outputs = {VGSwayOutput{}});
  ~VGSwayServer();
  VGSwayServer(const VGSwayServer&) = delete;
  VGSwayServer& operator=(const VGSwayServer&) = delete;

  bool isRunning() const { return mPid > 0 && !mSocket.empty(); }
  pid_t pid() const { return mPid; }
  // Why it did not start, for the test's skip message.
  const std::string& failure() const { return mFailure; }
  // The socket's full path, for wl_display_connect.
  std::string socketPath() const { return mRuntimeDir + "/" + mSocket; }
  // What a client of this compositor needs, with no X display to fall back to.
  std::map<std::string, std::optional<std::string>> clientEnvironment() const;

  // The output's current picture; false when grim could not take it.
  bool screenshot(const std::string& output, VGRGBScreenshot& image) const;
  // Runs one of sway's tools (swaymsg, grim, wtype ...) against this compositor; its status.
  int runTool(const std::vector<std::string>& argv, std::string* out = nullptr) const;
  // Kills the compositor at once, as a crash would; the object then only cleans up.
  void kill();

 private:
  void stop();

  pid_t mPid = -1;
  std::string mFolder;      // the test's own: config, log, runtime folder
  std::string mRuntimeDir;  // the compositor's XDG_RUNTIME_DIR (0700, its user's)
  std::string mSocket;
  std::string mFailure;
};

// The path of the tool, or empty when it is not installed.
std::string VGFindTool(const std::string& name);

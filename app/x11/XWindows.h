// The engine's X side: one display connection, the windows the views draw into (the engine's own
// or someone else's), and their events as a source of the main loop.
#pragma once

#include <X11/Xlib.h>

#include <memory>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "app/MainLoop.h"
#include "app/PointerSlack.h"

class VGXWindow;

class VGXDisplay {
 public:
  // The display named by DISPLAY, or none when there is no display to open.
  static std::unique_ptr<VGXDisplay> open();
  ~VGXDisplay();
  VGXDisplay(const VGXDisplay&) = delete;
  VGXDisplay& operator=(const VGXDisplay&) = delete;

  Display* display() const { return mDisplay; }

  // Each of these makes the windows of one mode and starts their views. False, with the reason
  // in error, when the mode cannot start.
  bool openWindow(const VGGeometry& geometry, bool showFPS, std::string& error);
  bool openFullscreen(bool showFPS, std::string& error);
  // As openFullscreen, until the user comes back: the program ends at the first key, button (a
  // touch screen's touch comes as one) or pointer motion beyond the slack.
  bool openSaver(bool showFPS, std::string& error);
  // Draws into an existing window (0 means the root window, or the virtual root over it). The
  // program then ends only on a signal or when the window goes away.
  bool attachForeignWindow(unsigned long windowID, bool showFPS, std::string& error);
  // A preview window with the settings sheet beside it; the program ends when the sheet ends.
  bool openSettings(bool showFPS, std::string& error);

  // Stops every view in the order the windows were made, then takes the windows down.
  void closeAll();

  // The X error handler's report: a request failed on a window that belongs to someone else.
  void noteWindowError(unsigned long resource);

 private:
  explicit VGXDisplay(Display* display);
  VGXWindow* makeWindow(int x, int y, int width, int height, bool borderless, bool isPreview, bool showFPS);
  void attachEventSource();
  Window virtualRootWindow() const;
  // A cursor that shows nothing, made at the first request.
  Cursor invisibleCursor();
  void handleEvent(const XEvent& event);
  void applyPendingResizes();
  VGXWindow* windowFor(Window id) const;
  friend struct VGXEventSource;

  Display* mDisplay;
  Atom mDeleteWindow;
  std::vector<std::unique_ptr<VGXWindow>> mWindows;
  unsigned mEventSourceID = 0;
  Cursor mInvisibleCursor = 0;
  // -saver: the user's input ends the program.
  bool mEndsOnReturn = false;
  bool mFocusTaken = false;
  VGPointerSlack mPointerSlack;
};

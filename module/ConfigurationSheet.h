// The configuration sheet as the view and the engine see it: its window, the object controller
// whose content holds the edits, the version text field, and the control that sent an action.
// The GTK implementation lives beside it; the view's header names these types only.
#pragma once

#include <functional>
#include <string>

class VeinGlowControl {
 public:
  virtual ~VeinGlowControl() = default;
};

class VeinGlowTextField {
 public:
  virtual ~VeinGlowTextField() = default;
  virtual void setStringValue(const std::string& text) = 0;
  virtual std::string stringValue() const = 0;
};

class VeinGlowConfigurationWindow {
 public:
  virtual ~VeinGlowConfigurationWindow() = default;
  // Shows the sheet (the engine calls this after configureSheet).
  virtual void present() = 0;
  virtual bool isVisible() const = 0;
  // endSheet: the sheet ends and its window is taken down; the end handler then runs.
  virtual void endSheet() = 0;
  void setEndHandler(std::function<void()> handler) { mEndHandler = std::move(handler); }

 protected:
  void sheetEnded() {
    if (mEndHandler) mEndHandler();
  }

 private:
  std::function<void()> mEndHandler;
};

class VeinGlowObjectController {
 public:
  virtual ~VeinGlowObjectController() = default;
};

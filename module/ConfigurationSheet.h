// The configuration sheet as the view sees it: its window, the object controller whose content
// holds the edits, the version text field, and the control that sent an action. The GTK
// implementation lives beside it; the view's header names these types only.
#pragma once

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
};

class VeinGlowObjectController {
 public:
  virtual ~VeinGlowObjectController() = default;
};

// The configuration sheet as the view and the engine see it: its window, the object controller
// whose content holds the edits, the version text field, and the control that sent an action.
// The GTK implementation lives beside it; the view's header names these types only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

class VeinGlowUserDefaultsController;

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
  // Shows a problem inside the sheet (a save that failed); an empty text hides it again.
  virtual void showError(const std::string& message) = 0;
  // Shows by Help and About why a page could not be opened; an empty text hides it again.
  virtual void showPageProblem(const std::string& message) = 0;
  void setEndHandler(std::function<void()> handler) { mEndHandler = std::move(handler); }

 protected:
  void sheetEnded() {
    if (mEndHandler) mEndHandler();
  }

 private:
  std::function<void()> mEndHandler;
};

// Its content is the user-defaults controller that holds the sheet's edits; the controls of the
// sheet are bound to the content's keys through it.
class VeinGlowObjectController {
 public:
  virtual ~VeinGlowObjectController() = default;
  void setContent(std::shared_ptr<VeinGlowUserDefaultsController> content) {
    mContent = std::move(content);
    contentChanged();
  }
  VeinGlowUserDefaultsController* content() const { return mContent.get(); }

 protected:
  // The bound controls show the new content's values.
  virtual void contentChanged() {}

 private:
  std::shared_ptr<VeinGlowUserDefaultsController> mContent;
};

// What loading an interface file with an owner sets and connects: the owner's three outlets and
// its actions by name. The outlets are set only when the file was loaded.
struct VeinGlowNibOwner {
  std::unique_ptr<VeinGlowConfigurationWindow>* window = nullptr;
  std::unique_ptr<VeinGlowObjectController>* objectController = nullptr;
  VeinGlowTextField** versionField = nullptr;
  std::map<std::string, std::function<void(VeinGlowControl*)>> actions;
};

// loadNibNamed:owner: the interface file <name>.ui of the module's bundle. Logs and gives false
// when it cannot be found or loaded, or when there is no display for it.
bool VeinGlowLoadNibNamed(const std::string& name, VeinGlowNibOwner& owner);

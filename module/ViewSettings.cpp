// The view's settings: their fallbacks, reading them into the view and the curve selections,
// and the configuration sheet that edits them.
#include <cstdint>
#include <string>

#include "module/ConfigurationSheet.h"
#include "module/NodeCountRange.h"
#include "module/UserDefaultsController.h"
#include "module/VeinGlowView.h"
#include "platform/Bundle.h"
#include "platform/Log.h"
#include "platform/SettingsStore.h"
#include "platform/Workspace.h"
#include "simulation/VeinGlowConnection.h"

namespace {
ScreenSaverDefaults& ModuleDefaults() {
  return ScreenSaverDefaults::defaultsForModuleWithName(VGBundle::bundleForClass().bundleIdentifier());
}

// The store's integers are wider than a curve number, which is taken as a 32-bit signed value:
// its low 32 bits.
int32_t Low32Bits(long long value) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<unsigned long long>(value)));
}
}  // namespace

void VeinGlowView::setDefaultValues() {
  ModuleDefaults().registerDefaults({
      {"trafficWeight", 1LL},
      {"distanceWeight", 0LL},
      {"numNodes", 100LL},
      {"createDestroyNodes", true},
      {"packageOfDeath", true},
  });
}

void VeinGlowView::loadFromUserDefaults() {
  ScreenSaverDefaults& defaults = ModuleDefaults();
  long long numNodes = defaults.integerForKey("numNodes");
  const auto pinned = [&](const char* side, long long bound) {
    defaults.logOnce(std::string("-[VeinGlowView loadFromUserDefaults]: numNodes ") + std::to_string(numNodes) +
                     " is " + side + " " + std::to_string(bound) + ", taken as " + std::to_string(bound));
    return bound;
  };
  if (numNodes < kMinOptimalNodeCount) {
    numNodes = pinned("below", kMinOptimalNodeCount);
  } else if (numNodes > kMaxOptimalNodeCount) {
    numNodes = pinned("above", kMaxOptimalNodeCount);
  }
  mNetwork.setOptimalNodeCount(static_cast<int32_t>(numNodes));
  mNetwork.setCreateDestroyNodes(defaults.boolForKey("createDestroyNodes"));
  mNetwork.setHasPackageOfDeath(defaults.boolForKey("packageOfDeath"));
  // Curve numbers are not checked here: an unknown one is reported and replaced at first use.
  VeinGlowConnection::setCurve(Low32Bits(defaults.integerForKey("trafficWeight")), 0);
  VeinGlowConnection::setCurve(Low32Bits(defaults.integerForKey("distanceWeight")), 1);
}

VeinGlowConfigurationWindow* VeinGlowView::configureSheet() {
  if (!mConfigurationWindow) loadConfigurationNib();
  return mConfigurationWindow.get();
}

void VeinGlowView::loadConfigurationNib() {
  VeinGlowNibOwner owner;
  owner.window = &mConfigurationWindow;
  owner.objectController = &mConfigurationObjectController;
  owner.versionField = &mVersionField;
  // The sheet lives no longer than the view, so its actions may hold the view itself.
  owner.actions = {
      {"configurationOK", [this](VeinGlowControl* sender) { configurationOK(sender); }},
      {"configurationCancel", [this](VeinGlowControl* sender) { configurationCancel(sender); }},
      {"configurationHelp", [this](VeinGlowControl* sender) { configurationHelp(sender); }},
      {"configurationAbout", [this](VeinGlowControl* sender) { configurationAbout(sender); }},
  };
  VeinGlowLoadNibNamed("ConfigurationPanel", owner);
  // A file that could not be loaded set nothing; the next request tries again.
  if (!mConfigurationWindow || mVersionField == nullptr || !mConfigurationObjectController) return;
  mVersionField->setStringValue("version " + VGBundle::bundleForClass().objectForInfoDictionaryKey("CFBundleVersion"));
  mConfigurationObjectController->setContent(std::make_shared<VeinGlowUserDefaultsController>(ModuleDefaults()));
}

void VeinGlowView::configurationOK(VeinGlowControl* sender) {
  if (!mConfigurationWindow || !mConfigurationObjectController) return;
  VeinGlowUserDefaultsController* edits = mConfigurationObjectController->content();
  std::string error;
  if (edits != nullptr && !edits->save(sender, &error)) {
    // Nothing was written: the sheet stays open with the edits, so the user can try again.
    VGLog("%s: the settings could not be saved: %s", "-[VeinGlowView configurationOK:]", error.c_str());
    mConfigurationWindow->showError("The settings could not be saved: " + error);
    return;
  }
  loadFromUserDefaults();
  mConfigurationWindow->endSheet();
  // The new settings take effect on a new network, unless the engine ends the run with the
  // sheet (a settings panel's OK): a large network takes a second to build for nobody.
  if (!willRunOn()) return;
  stopAnimation();
  startAnimation();
}

void VeinGlowView::configurationCancel(VeinGlowControl* sender) {
  if (!mConfigurationWindow || !mConfigurationObjectController) return;
  if (VeinGlowUserDefaultsController* edits = mConfigurationObjectController->content()) edits->revert(sender);
  mConfigurationWindow->endSheet();
}

namespace {
// Opens a page of the module's help folder with the user's browser; the sheet stays open.
void OpenHelpPage(const std::string& name, const char* operation) {
  std::optional<std::string> page = VGBundle::bundleForClass().pathForResource(name, "html", "help");
  if (!page) {
    VGLog("%s: the module has no help page help/%s.html", operation, name.c_str());
    return;
  }
  VGWorkspace::sharedWorkspace().openFile(*page);
}
}  // namespace

void VeinGlowView::configurationHelp(VeinGlowControl* sender) {
  (void)sender;
  OpenHelpPage("index", "-[VeinGlowView configurationHelp:]");
}

// The module's own page (what VeinGlow is, its version and licence), shipped with it, so that
// About works offline and on a machine that never saw a home page.
void VeinGlowView::configurationAbout(VeinGlowControl* sender) {
  (void)sender;
  OpenHelpPage("about", "-[VeinGlowView configurationAbout:]");
}

// The view's settings: their fallbacks, reading them into the view and the curve selections,
// and the configuration sheet that edits them.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "module/ConfigurationSheet.h"
#include "module/NodeCountRange.h"
#include "module/TickRateRange.h"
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

// The key's value taken into its range: one outside it (a file edited outside the sheet) is
// taken as the nearer end, which is said once.
long long ValueInRange(ScreenSaverDefaults& defaults, const char* key, long long low, long long high) {
  const long long value = defaults.integerForKey(key);
  const auto pinned = [&](const char* side, long long bound) {
    defaults.logOnce(std::string("-[VeinGlowView loadFromUserDefaults]: ") + key + " " + std::to_string(value) +
                     " is " + side + " " + std::to_string(bound) + ", taken as " + std::to_string(bound));
    return bound;
  };
  if (value < low) return pinned("below", low);
  if (value > high) return pinned("above", high);
  return value;
}
}  // namespace

void VeinGlowView::setDefaultValues() {
  ModuleDefaults().registerDefaults({
      {"trafficWeight", 1LL},
      {"distanceWeight", 0LL},
      {"numNodes", 100LL},
      {"createDestroyNodes", true},
      {"packageOfDeath", true},
      {"tickRate", 0LL},
  });
}

void VeinGlowView::loadFromUserDefaults() {
  ScreenSaverDefaults& defaults = ModuleDefaults();
  const long long numNodes = ValueInRange(defaults, "numNodes", kMinOptimalNodeCount, kMaxOptimalNodeCount);
  mNetwork.setOptimalNodeCount(static_cast<int32_t>(numNodes));
  mNetwork.setCreateDestroyNodes(defaults.boolForKey("createDestroyNodes"));
  mNetwork.setHasPackageOfDeath(defaults.boolForKey("packageOfDeath"));
  // Curve numbers are not checked here: an unknown one is reported and replaced at first use.
  VeinGlowConnection::setCurve(Low32Bits(defaults.integerForKey("trafficWeight")), 0);
  VeinGlowConnection::setCurve(Low32Bits(defaults.integerForKey("distanceWeight")), 1);
  // Takes effect at the next start, as the other settings do.
  setMaximumTickRate(static_cast<double>(ValueInRange(defaults, "tickRate", 0, kMaxTickRate)));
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

// Help and About open pages that ship with the module. A page that cannot be opened (no page,
// no browser) is said under the buttons, with where the page is, so that it can still be read;
// the log has the line.
void VeinGlowView::_openHelpPage(const std::string& name, const std::string& title, const char* operation) {
  if (mConfigurationWindow) mConfigurationWindow->showPageProblem("");
  std::optional<std::string> page = VGBundle::bundleForClass().pathForResource(name, "html", "help");
  // The opener may end after the view: the answer then goes to nobody.
  std::weak_ptr<VeinGlowView> weakSelf = weak_from_this();
  const std::string where = page ? " The page is " + *page + "." : "";
  auto show = [weakSelf, title, where](const std::string& failure) {
    std::shared_ptr<VeinGlowView> self = weakSelf.lock();
    if (failure.empty() || !self || !self->mConfigurationWindow || !self->mConfigurationWindow->isVisible()) return;
    self->mConfigurationWindow->showPageProblem(title + " could not be opened: " + failure + "." + where);
  };
  if (!page) {
    VGLog("%s: the module has no help page help/%s.html", operation, name.c_str());
    show("the module has no page help/" + name + ".html");
    return;
  }
  VGWorkspace::sharedWorkspace().openFile(*page, show);
}

void VeinGlowView::configurationHelp(VeinGlowControl* sender) {
  (void)sender;
  _openHelpPage("index", "Help", "-[VeinGlowView configurationHelp:]");
}

// The module's own page (what VeinGlow is, its version and licence), shipped with it, so that
// About works offline and on a machine that never saw a home page.
void VeinGlowView::configurationAbout(VeinGlowControl* sender) {
  (void)sender;
  _openHelpPage("about", "About", "-[VeinGlowView configurationAbout:]");
}

#include "module/UserDefaultsController.h"

VeinGlowUserDefaultsController::VeinGlowUserDefaultsController(ScreenSaverDefaults& defaults) : mDefaults(defaults) {}

long long VeinGlowUserDefaultsController::integerValueForKey(const std::string& key) const {
  auto edit = mEdits.find(key);
  if (edit == mEdits.end()) return mDefaults.integerForKey(key);
  if (const bool* b = std::get_if<bool>(&edit->second)) return *b ? 1 : 0;
  return std::get<long long>(edit->second);
}

bool VeinGlowUserDefaultsController::boolValueForKey(const std::string& key) const {
  auto edit = mEdits.find(key);
  if (edit == mEdits.end()) return mDefaults.boolForKey(key);
  if (const bool* b = std::get_if<bool>(&edit->second)) return *b;
  return std::get<long long>(edit->second) != 0;
}

void VeinGlowUserDefaultsController::setValue(const VGSettingValue& value, const std::string& key) {
  // A control moved back to the value it started from is not an edit: saving it would write a
  // fallback into the file. A value given for this run is different: one the user chose in the
  // sheet is saved even when it equals this run's, or the next run would not get it.
  bool unchanged = !mDefaults.hasCommandLineValueForKey(key) &&
                   (std::holds_alternative<bool>(value) ? std::get<bool>(value) == mDefaults.boolForKey(key)
                                                        : std::get<long long>(value) == mDefaults.integerForKey(key));
  if (unchanged) {
    mEdits.erase(key);
  } else {
    mEdits[key] = value;
  }
}

bool VeinGlowUserDefaultsController::save(VeinGlowControl* sender, std::string* error) {
  (void)sender;
  if (!mEdits.empty() && !mDefaults.saveValues(mEdits, error)) return false;
  mEdits.clear();
  if (mValuesChanged) mValuesChanged();
  return true;
}

void VeinGlowUserDefaultsController::revert(VeinGlowControl* sender) {
  (void)sender;
  mEdits.clear();
  if (mValuesChanged) mValuesChanged();
}

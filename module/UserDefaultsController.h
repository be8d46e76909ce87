// A controller over the settings store that holds the sheet's edits: it presents the store's
// values, keeps every edit until save writes the edited keys (and only those) into the store,
// or revert drops them.
#pragma once

#include <functional>
#include <string>

#include "platform/SettingsStore.h"

class VeinGlowControl;

class VeinGlowUserDefaultsController {
 public:
  // initWithDefaults:initialValues:, with no initial values.
  explicit VeinGlowUserDefaultsController(ScreenSaverDefaults& defaults);

  // The edit of the key, else what the store gives for it.
  long long integerValueForKey(const std::string& key) const;
  bool boolValueForKey(const std::string& key) const;

  // An edit. Setting a key back to what the store gives drops its edit, unless the store gives a
  // value of this run's command line for it.
  void setValue(const VGSettingValue& value, const std::string& key);
  bool hasUnsavedChanges() const { return !mEdits.empty(); }
  const VGSettingMap& edits() const { return mEdits; }

  // save: writes the edits into the store at once. On failure the edits stay and error says why.
  bool save(VeinGlowControl* sender, std::string* error);
  // revert: drops the edits.
  void revert(VeinGlowControl* sender);

  // Runs after save and revert, so that bound controls can show the store's values again.
  void setValuesChangedHandler(std::function<void()> handler) { mValuesChanged = std::move(handler); }

 private:
  ScreenSaverDefaults& mDefaults;
  VGSettingMap mEdits;
  std::function<void()> mValuesChanged;
};

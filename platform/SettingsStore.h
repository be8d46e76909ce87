// The per-module settings store: one key file per module,
// $XDG_CONFIG_HOME/veinglow/<bundle identifier>.ini (default ~/.config/veinglow/). Reading a
// key gives, first to last: the value given for this run on the command line, the saved value,
// the registered fallback. Fallbacks and command-line values are never written. Main thread.
#pragma once

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <variant>

#include "platform/KeyValueFile.h"

// A fallback, or a value to save: an integer or a boolean.
using VGSettingValue = std::variant<long long, bool>;
using VGSettingMap = std::map<std::string, VGSettingValue>;

class ScreenSaverDefaults {
 public:
  // The module's own store: the same object for every call with the same identifier. The file
  // is read the first time. An identifier that cannot name a file (empty, a '/', a leading '.')
  // gives a store that keeps nothing: every save fails and says why.
  static ScreenSaverDefaults& defaultsForModuleWithName(const std::string& bundleIdentifier);

  // A store over one file, for tests; the engine always goes through defaultsForModuleWithName.
  explicit ScreenSaverDefaults(std::string filePath);
  ScreenSaverDefaults(const ScreenSaverDefaults&) = delete;
  ScreenSaverDefaults& operator=(const ScreenSaverDefaults&) = delete;

  // Fallbacks for keys never saved. Registering a key again replaces its fallback.
  void registerDefaults(const VGSettingMap& defaults);

  // The value for this run, else the saved one, else the fallback, else 0 / false. A saved value
  // that is not a number (or not a boolean) counts as missing. Integers beyond the range of
  // long long are pinned to its ends.
  long long integerForKey(const std::string& key) const;
  bool boolForKey(const std::string& key) const;
  // True when a value is saved for the key (fallbacks and command-line values do not count).
  bool hasSavedValueForKey(const std::string& key) const;

  // Save one or more values at once, atomically. On success the file and the store hold them,
  // and a command-line value of the same key gives way to the saved one (the user chose it later).
  // On failure neither the file nor the store changes and error says why.
  bool saveValues(const VGSettingMap& values, std::string* error);
  bool setInteger(long long value, const std::string& key, std::string* error = nullptr);
  bool setBool(bool value, const std::string& key, std::string* error = nullptr);

  // A value for this run only (booleans as 0 or 1): stands above the saved value, never written.
  void setCommandLineValue(const std::string& key, long long value);
  bool hasCommandLineValueForKey(const std::string& key) const;

  // For the rest of the run, reading a key skips the saved value: the command-line value, else the
  // fallback. For a host whose own settings dialog is the one source of the run's settings and
  // passes only what differs from the fallbacks. The file stays as it is.
  void ignoreSavedValues();

  // Reads the file again, dropping what was read before (command-line values stay).
  void reload();

  const std::string& filePath() const { return mFilePath; }

  // Logs the line unless this store has logged the same line before: a bad saved value is read
  // again at every refresh of the sheet and by every view, and once says all there is to say.
  void logOnce(const std::string& line) const;

  // Test seam: forgets every store made by defaultsForModuleWithName, so that the next call
  // reads the environment and the file afresh. No store of before may be used afterwards.
  static void forgetAllStoresForTesting();

  // Text forms used in the file.
  static std::string formatValue(const VGSettingValue& value);

 private:
  std::string rawValueForKey(const std::string& key, bool* found) const;

  mutable std::mutex mMutex;
  std::string mFilePath;  // empty: the store keeps nothing
  std::string mWhyNoFile;  // and why, for the error of a save
  VGKeyValueMap mSaved;
  VGSettingMap mDefaults;
  std::map<std::string, long long> mCommandLine;
  bool mSavedValuesIgnored = false;
  mutable std::mutex mLoggedMutex;
  mutable std::set<std::string> mLogged;
};

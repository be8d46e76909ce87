/*
 * Keeps settings in three layers, command-line values, saved values and fallbacks, and looks
 * through them in that order on each read. Saved values stay in memory as the file's raw text and
 * are parsed only when read, so one text can serve as an integer or a boolean. Saving rewrites the
 * whole file from the values in memory plus the new ones. The stores sit in one process-wide map
 * under their own mutex; within a store, mMutex guards the layers and a second mutex the set of
 * logged lines.
 */
#include "platform/SettingsStore.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <strings.h>

#include "platform/Log.h"

namespace {
// Held through the whole lookup, the reading of the file included, so two first calls for one
// identifier cannot make two stores.
std::mutex gStoresMutex;
std::map<std::string, std::unique_ptr<ScreenSaverDefaults>>& Stores() {
  // Allocated once and never destroyed, so a store can still be used while other static objects
  // are being torn down at exit.
  static auto* stores = new std::map<std::string, std::unique_ptr<ScreenSaverDefaults>>;
  return *stores;
}

bool IsUsableIdentifier(const std::string& identifier) {
  return !identifier.empty() && identifier[0] != '.' && VGKeyValueFile::isValidKey(identifier);
}

std::string ConfigFolder() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // Only an absolute XDG_CONFIG_HOME counts; a relative one is to be ignored.
  if (xdg != nullptr && xdg[0] == '/') return std::string(xdg) + "/veinglow";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return std::string(home) + "/.config/veinglow";
  return "";
}

// A decimal integer, the whole text. Out of range values are pinned to the ends of long long.
bool ParseInteger(const std::string& text, long long* out) {
  if (text.empty()) return false;
  // The words count as 1 and 0 because formatValue writes booleans as "true" and "false";
  // integerForKey can thus read a key that setBool saved.
  if (strcasecmp(text.c_str(), "true") == 0 || strcasecmp(text.c_str(), "yes") == 0) {
    *out = 1;
    return true;
  }
  if (strcasecmp(text.c_str(), "false") == 0 || strcasecmp(text.c_str(), "no") == 0) {
    *out = 0;
    return true;
  }
  errno = 0;
  char* end = nullptr;
  long long value = std::strtoll(text.c_str(), &end, 10);
  // The first test catches text without digits, the second anything left over: "12px" stops at the
  // p and is refused, "-12" is taken.
  if (end == text.c_str() || *end != '\0') return false;
  *out = value;  // strtoll already pins to LLONG_MIN / LLONG_MAX on overflow
  return true;
}

bool ParseBool(const std::string& text, bool* out) {
  long long value = 0;
  if (!ParseInteger(text, &value)) return false;
  *out = value != 0;
  return true;
}
}  // namespace

ScreenSaverDefaults& ScreenSaverDefaults::defaultsForModuleWithName(const std::string& bundleIdentifier) {
  std::lock_guard<std::mutex> lock(gStoresMutex);
  auto& stores = Stores();
  auto found = stores.find(bundleIdentifier);
  if (found != stores.end()) return *found->second;
  std::string path;
  std::string whyNoFile;
  std::string folder = ConfigFolder();
  if (!IsUsableIdentifier(bundleIdentifier)) {
    whyNoFile = "the module identifier \"" + bundleIdentifier + "\" cannot name a settings file";
  } else if (folder.empty()) {
    whyNoFile = "neither XDG_CONFIG_HOME nor HOME is an absolute path, so there is no folder for settings";
  } else {
    path = folder + "/" + bundleIdentifier + ".ini";
  }
  if (path.empty()) {
    VGLog("%s: %s; settings are not kept", "ScreenSaverDefaults::defaultsForModuleWithName", whyNoFile.c_str());
  }
  // An empty path still makes a working store: command-line values and fallbacks are read as
  // usual, and only saving fails.
  auto store = std::make_unique<ScreenSaverDefaults>(path);
  store->mWhyNoFile = whyNoFile;
  ScreenSaverDefaults& result = *store;
  // The map holds pointers, so the reference taken above stays valid through this move and while
  // later stores are added.
  stores.emplace(bundleIdentifier, std::move(store));
  return result;
}

void ScreenSaverDefaults::forgetAllStoresForTesting() {
  std::lock_guard<std::mutex> lock(gStoresMutex);
  Stores().clear();
}

ScreenSaverDefaults::ScreenSaverDefaults(std::string filePath) : mFilePath(std::move(filePath)) { reload(); }

void ScreenSaverDefaults::reload() {
  // The file is read before the lock is taken, so readers wait only for the swap and not for the
  // disk.
  VGKeyValueMap saved = mFilePath.empty() ? VGKeyValueMap{} : VGKeyValueFile::read(mFilePath);
  std::lock_guard<std::mutex> lock(mMutex);
  mSaved = std::move(saved);
}

void ScreenSaverDefaults::registerDefaults(const VGSettingMap& defaults) {
  std::lock_guard<std::mutex> lock(mMutex);
  for (const auto& [key, value] : defaults) mDefaults[key] = value;
}

void ScreenSaverDefaults::ignoreSavedValues() {
  std::lock_guard<std::mutex> lock(mMutex);
  mSavedValuesIgnored = true;
}

// The caller must hold mMutex. It is not locked here because a std::mutex cannot be taken twice by
// one thread.
std::string ScreenSaverDefaults::rawValueForKey(const std::string& key, bool* found) const {
  auto saved = mSavedValuesIgnored ? mSaved.end() : mSaved.find(key);
  *found = saved != mSaved.end();
  return *found ? saved->second : std::string();
}

long long ScreenSaverDefaults::integerForKey(const std::string& key) const {
  std::lock_guard<std::mutex> lock(mMutex);
  if (auto cl = mCommandLine.find(key); cl != mCommandLine.end()) return cl->second;
  bool found = false;
  std::string raw = rawValueForKey(key, &found);
  long long value = 0;
  if (found) {
    if (ParseInteger(raw, &value)) return value;
    // Runs with mMutex held, which is why logOnce has a mutex of its own; taking mMutex there
    // would deadlock.
    logOnce("-[ScreenSaverDefaults integerForKey:]: the saved value \"" + raw + "\" of " + key +
            " is not a number; the fallback applies");
  }
  auto fallback = mDefaults.find(key);
  if (fallback == mDefaults.end()) return 0;
  // A fallback may be registered as either type, so a boolean true reads as 1 here, and boolForKey
  // turns a nonzero integer into true.
  if (const bool* b = std::get_if<bool>(&fallback->second)) return *b ? 1 : 0;
  return std::get<long long>(fallback->second);
}

bool ScreenSaverDefaults::boolForKey(const std::string& key) const {
  std::lock_guard<std::mutex> lock(mMutex);
  if (auto cl = mCommandLine.find(key); cl != mCommandLine.end()) return cl->second != 0;
  bool found = false;
  std::string raw = rawValueForKey(key, &found);
  bool value = false;
  if (found) {
    if (ParseBool(raw, &value)) return value;
    logOnce("-[ScreenSaverDefaults boolForKey:]: the saved value \"" + raw + "\" of " + key +
            " is not a boolean; the fallback applies");
  }
  auto fallback = mDefaults.find(key);
  if (fallback == mDefaults.end()) return false;
  if (const bool* b = std::get_if<bool>(&fallback->second)) return *b;
  return std::get<long long>(fallback->second) != 0;
}

void ScreenSaverDefaults::logOnce(const std::string& line) const {
  {
    std::lock_guard<std::mutex> lock(mLoggedMutex);
    // The second part of the insert's result is false when the line was already in the set.
    if (!mLogged.insert(line).second) return;
  }
  VGLogLine(line);
}

bool ScreenSaverDefaults::hasSavedValueForKey(const std::string& key) const {
  std::lock_guard<std::mutex> lock(mMutex);
  // Looks at the saved values even after ignoreSavedValues, which affects only the reading of
  // values.
  return mSaved.count(key) != 0;
}

std::string ScreenSaverDefaults::formatValue(const VGSettingValue& value) {
  if (const bool* b = std::get_if<bool>(&value)) return *b ? "true" : "false";
  return std::to_string(std::get<long long>(value));
}

bool ScreenSaverDefaults::saveValues(const VGSettingMap& values, std::string* error) {
  std::string ignored;
  if (error == nullptr) error = &ignored;
  if (mFilePath.empty()) {
    *error = mWhyNoFile.empty() ? "this store has no settings file" : mWhyNoFile;
    return false;
  }
  std::lock_guard<std::mutex> lock(mMutex);
  // All changes go into a copy, which replaces mSaved only after the file is written. A bad key
  // halfway through the list or a failed write therefore leaves both as they were.
  VGKeyValueMap next = mSaved;
  for (const auto& [key, value] : values) {
    if (!VGKeyValueFile::isValidKey(key)) {
      *error = "\"" + key + "\" cannot be a settings key";
      return false;
    }
    next[key] = formatValue(value);
  }
  if (!VGKeyValueFile::writeAtomically(mFilePath, VGKeyValueFile::serialize(next), error)) return false;
  mSaved = std::move(next);
  // Left in place, a command-line value would go on hiding the one just saved: with 5 given for
  // the run and 8 saved, integerForKey would still return 5.
  for (const auto& entry : values) mCommandLine.erase(entry.first);
  return true;
}

bool ScreenSaverDefaults::setInteger(long long value, const std::string& key, std::string* error) {
  return saveValues({{key, value}}, error);
}

bool ScreenSaverDefaults::setBool(bool value, const std::string& key, std::string* error) {
  // The variant takes the boolean alternative here, so the file gets "true" or "false" and not 1
  // or 0.
  return saveValues({{key, value}}, error);
}

void ScreenSaverDefaults::setCommandLineValue(const std::string& key, long long value) {
  std::lock_guard<std::mutex> lock(mMutex);
  mCommandLine[key] = value;
}

bool ScreenSaverDefaults::hasCommandLineValueForKey(const std::string& key) const {
  std::lock_guard<std::mutex> lock(mMutex);
  return mCommandLine.count(key) != 0;
}

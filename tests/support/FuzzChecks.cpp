#include "support/FuzzChecks.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/KeyValueFile.h"
#include "platform/Log.h"
#include "platform/SettingsStore.h"

namespace {
bool WriteFile(const std::string& path, std::string_view bytes) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  close(fd);
  return done == bytes.size();
}

// A whole-text decimal number that strtoll reads without running out of range.
bool IsPlainDecimal(const std::string& text, long long* value) {
  if (text.empty() || text.size() > 18) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    bool sign = i == 0 && (text[i] == '-' || text[i] == '+') && text.size() > 1;
    if (!sign && (text[i] < '0' || text[i] > '9')) return false;
  }
  *value = std::strtoll(text.c_str(), nullptr, 10);
  return true;
}
}  // namespace

std::string CheckSettingsFileInput(std::string_view bytes, const std::string& scratchPath) {
  VGLogCapture log;
  std::string text(bytes);
  VGKeyValueMap entries = VGKeyValueFile::parse(text, "fuzz input");
  for (const auto& [key, value] : entries) {
    if (!VGKeyValueFile::isValidKey(key)) return "an entry with an invalid key was kept";
    if (!VGKeyValueFile::isValidValue(value)) return "an entry with an invalid value was kept";
  }
  // Unreadable lines are logged one by one up to the cap, then summed up in one line.
  if (log.lines().size() > static_cast<size_t>(VGKeyValueFile::kMaxLoggedLines) + 1) {
    return "more log lines than the cap allows";
  }
  std::string written = VGKeyValueFile::serialize(entries);
  log.clear();
  VGKeyValueMap reread = VGKeyValueFile::parse(written, "fuzz output");
  if (reread != entries) return "entries written out and read back differ";
  if (!log.lines().empty()) return "reading back what was written logged a line";
  if (VGKeyValueFile::serialize(reread) != written) return "writing the same entries twice differs";

  if (!WriteFile(scratchPath, bytes)) return "";  // nothing to learn without the file
  ScreenSaverDefaults store(scratchPath);
  const VGSettingMap fallbacks = {{"numNodes", 100LL}, {"trafficWeight", 1LL}, {"distanceWeight", 0LL},
                                  {"createDestroyNodes", true}, {"packageOfDeath", true}};
  store.registerDefaults(fallbacks);
  bool fileRead = text.size() <= VGKeyValueFile::kMaxFileSize;
  for (const auto& [key, fallback] : fallbacks) {
    auto saved = entries.find(key);
    bool isSaved = fileRead && saved != entries.end();
    if (store.hasSavedValueForKey(key) != isSaved) return "the store and the reader disagree on " + key;
    long long fallbackNumber = std::holds_alternative<bool>(fallback) ? std::get<bool>(fallback) : std::get<long long>(fallback);
    long long number = store.integerForKey(key);
    bool flag = store.boolForKey(key);
    long long plain = 0;
    if (!isSaved) {
      if (number != fallbackNumber || flag != (fallbackNumber != 0)) return "an unsaved " + key + " is not its fallback";
    } else if (IsPlainDecimal(saved->second, &plain)) {
      if (number != plain || flag != (plain != 0)) return "a saved number of " + key + " was not read as it stands";
    }
  }
  return "";
}

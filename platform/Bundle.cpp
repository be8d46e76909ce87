#include "platform/Bundle.h"

#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "platform/Log.h"

namespace {
bool IsRegularFile(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string ProgramFolder() {
  std::string buffer(4096, '\0');
  ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (n <= 0) return "";
  buffer.resize(static_cast<size_t>(n));
  size_t slash = buffer.find_last_of('/');
  return slash == std::string::npos ? "" : buffer.substr(0, slash);
}

// A path part that keeps a resource inside its folder: no "..", no leading '/'.
bool StaysInside(const std::string& part) {
  if (part.empty()) return true;
  if (part[0] == '/') return false;
  size_t start = 0;
  while (start <= part.size()) {
    size_t end = part.find('/', start);
    if (end == std::string::npos) end = part.size();
    if (part.compare(start, end - start, "..") == 0) return false;
    start = end + 1;
  }
  return true;
}
}  // namespace

std::string VGBundle::findResourcePath() {
  std::vector<std::string> candidates;
  std::string program = ProgramFolder();
  if (!program.empty()) {
    candidates.push_back(program + "/resources");
    size_t slash = program.find_last_of('/');
    if (slash != std::string::npos) candidates.push_back(program.substr(0, slash) + "/resources");
  }
  candidates.push_back(VEINGLOW_INSTALL_DATADIR);
  candidates.push_back(std::string(VEINGLOW_SOURCE_DIR) + "/resources");
  for (const std::string& folder : candidates) {
    if (IsRegularFile(folder + "/Info.ini")) return folder;
  }
  VGLog("%s: no resource folder with Info.ini beside the program, in %s or in %s", "VGBundle::findResourcePath",
        VEINGLOW_INSTALL_DATADIR, VEINGLOW_SOURCE_DIR "/resources");
  return "";
}

namespace {
const VGBundle* gBundleForTesting = nullptr;
}

const VGBundle& VGBundle::bundleForClass() {
  if (gBundleForTesting != nullptr) return *gBundleForTesting;
  static const VGBundle* bundle = new VGBundle(findResourcePath());
  return *bundle;
}

void VGBundle::setBundleForClassForTesting(const VGBundle* bundle) { gBundleForTesting = bundle; }

VGBundle::VGBundle(std::string resourcePath) : mResourcePath(std::move(resourcePath)) {
  if (!mResourcePath.empty()) mInfo = VGKeyValueFile::read(mResourcePath + "/Info.ini");
}

std::string VGBundle::objectForInfoDictionaryKey(const std::string& key) const {
  auto found = mInfo.find(key);
  return found == mInfo.end() ? std::string() : found->second;
}

std::optional<std::string> VGBundle::pathForResource(const std::string& name, const std::string& type,
                                                     const std::string& directory) const {
  if (mResourcePath.empty() || name.empty() || !StaysInside(name) || !StaysInside(directory) ||
      type.find('/') != std::string::npos) {
    return std::nullopt;
  }
  std::string path = mResourcePath;
  if (!directory.empty()) path += "/" + directory;
  path += "/" + name;
  if (!type.empty()) path += "." + type;
  if (!IsRegularFile(path)) return std::nullopt;
  return path;
}

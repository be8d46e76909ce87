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

// The folder that holds path ("/" for a top-level entry).
std::string ParentFolder(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return "";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string Join(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

// The folder of the running program's file, symbolic links resolved.
std::string ProgramFolder() {
  std::string buffer(4096, '\0');
  ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (n <= 0) return "";
  buffer.resize(static_cast<size_t>(n));
  return ParentFolder(buffer);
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

std::vector<std::string> VGBundle::resourceFolderCandidates(const std::string& programFolder) {
  std::vector<std::string> candidates;
  if (programFolder.empty()) return candidates;
  const std::string parent = ParentFolder(programFolder);
  // The build tree: resources/ beside the program, or beside the folder of a test program.
  candidates.push_back(Join(programFolder, "resources"));
  candidates.push_back(Join(parent, "resources"));
  // Installed: <prefix>/bin/veinglow, or the hack in <prefix>/libexec/xscreensaver/.
  candidates.push_back(Join(parent, "share/veinglow"));
  candidates.push_back(Join(ParentFolder(parent), "share/veinglow"));
#ifdef VEINGLOW_SOURCE_TREE_RESOURCES
  // The source tree only for a program of its own build tree: an installed copy must not
  // depend on a checkout that may go away or change.
  const std::string build = VEINGLOW_BUILD_DIR;
  if (programFolder == build || programFolder.rfind(build + "/", 0) == 0) {
    candidates.push_back(std::string(VEINGLOW_SOURCE_DIR) + "/resources");
  }
#endif
  return candidates;
}

std::string VGBundle::findResourcePath() {
  const std::string program = ProgramFolder();
  for (const std::string& folder : resourceFolderCandidates(program)) {
    if (IsRegularFile(folder + "/Info.ini")) return folder;
  }
  VGLog("%s: no resource folder with Info.ini beside the program in %s, or in share/veinglow above it",
        "VGBundle::findResourcePath", program.c_str());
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

// The module's bundle: its information (identifier, version, from resources/Info.ini)
// and its resources. The resource folder is the first of these that holds Info.ini, all found
// from the program's own file, so that an installed tree can move: resources/ beside the program
// (the build tree: the program's folder or its parent), share/veinglow above it (installed as
// bin/veinglow or as libexec/xscreensaver/veinglow), and, for a program of the build tree only,
// the source tree's resources/.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/KeyValueFile.h"

class VGBundle {
 public:
  // The bundle that holds the view's class: found once, then the same for the whole process.
  static const VGBundle& bundleForClass();

  // A bundle over one resource folder (tests); the module always uses bundleForClass.
  explicit VGBundle(std::string resourcePath);

  // "" when the module's information has no such key.
  std::string objectForInfoDictionaryKey(const std::string& key) const;
  std::string bundleIdentifier() const { return objectForInfoDictionaryKey("CFBundleIdentifier"); }

  // <resourcePath>/<directory>/<name>.<type> when that is an existing regular file, else none.
  // A name or directory that would leave the resource folder ("..") gives none.
  std::optional<std::string> pathForResource(const std::string& name, const std::string& type,
                                             const std::string& directory = "") const;
  const std::string& resourcePath() const { return mResourcePath; }

  // The resource folder of the running program, or "" (logged) when there is none.
  static std::string findResourcePath();
  // The folders searched, in order, for a program in programFolder.
  static std::vector<std::string> resourceFolderCandidates(const std::string& programFolder);

  // Test seam: bundleForClass gives this bundle until it is called again with nullptr.
  static void setBundleForClassForTesting(const VGBundle* bundle);

 private:
  std::string mResourcePath;
  VGKeyValueMap mInfo;
};

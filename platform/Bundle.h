// The module's bundle: its information (identifier, version, home page, from resources/Info.ini)
// and its resources. The resource folder is the first of these that holds Info.ini:
// resources/ beside the program (the build tree: the program's folder or its parent), the
// installed share/veinglow, the source tree's resources/.
#pragma once

#include <optional>
#include <string>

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
  // The address of the maker's home page (About opens it).
  std::string homePageAddress() const { return objectForInfoDictionaryKey("VeinGlowHomePage"); }

  // <resourcePath>/<directory>/<name>.<type> when that is an existing regular file, else none.
  // A name or directory that would leave the resource folder ("..") gives none.
  std::optional<std::string> pathForResource(const std::string& name, const std::string& type,
                                             const std::string& directory = "") const;
  const std::string& resourcePath() const { return mResourcePath; }

  // The folders searched, in order, for the running program.
  static std::string findResourcePath();

  // Test seam: bundleForClass gives this bundle until it is called again with nullptr.
  static void setBundleForClassForTesting(const VGBundle* bundle);

 private:
  std::string mResourcePath;
  VGKeyValueMap mInfo;
};

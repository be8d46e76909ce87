/*
 * Checks how VGBundle finds its folder, reads its information and hands out resource paths. Most
 * tests use the shared bundle of the running test program, so they need the build tree with its
 * copied resources; the folder search is tested on plain path strings, and a temporary folder
 * stands for a bundle without information. The expected paths and version come from macros set by
 * the build.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/Bundle.h"
#include "platform/KeyValueFile.h"

namespace fs = std::filesystem;

TEST(Bundle, TheModuleInformationGivesIdentifierAndVersion) {
  const VGBundle& bundle = VGBundle::bundleForClass();
  // Compares addresses: repeated calls must give the same object, not an equal copy.
  EXPECT_EQ(&bundle, &VGBundle::bundleForClass());
  EXPECT_EQ(bundle.bundleIdentifier(), "org.veinglow.VeinGlow");
  // The version shown in the sheet is the project's version.
  EXPECT_EQ(bundle.objectForInfoDictionaryKey("CFBundleVersion"), VEINGLOW_VERSION);
  // An unknown key gives an empty string, so a caller can't tell it from a key with an empty
  // value.
  EXPECT_EQ(bundle.objectForInfoDictionaryKey("NoSuchKey"), "");
}

TEST(Bundle, ResourcesAreFoundBesideTheProgramInTheBuildTree) {
  const VGBundle& bundle = VGBundle::bundleForClass();
  EXPECT_EQ(bundle.resourcePath(), std::string(VEINGLOW_BINARY_DIR) + "/resources");
  auto help = bundle.pathForResource("index", "html", "help");
  ASSERT_TRUE(help.has_value());
  EXPECT_EQ(*help, bundle.resourcePath() + "/help/index.html");
  auto sheet = bundle.pathForResource("ConfigurationPanel", "ui");
  ASSERT_TRUE(sheet.has_value());
  EXPECT_EQ(*sheet, bundle.resourcePath() + "/ConfigurationPanel.ui");
}

TEST(Bundle, MissingResourcesAndPathsThatLeaveTheFolderGiveNone) {
  const VGBundle& bundle = VGBundle::bundleForClass();
  EXPECT_FALSE(bundle.pathForResource("nothing", "html", "help"));
  EXPECT_FALSE(bundle.pathForResource("help", ""));  // a folder is not a resource
  EXPECT_FALSE(bundle.pathForResource("..", "ini", "help"));
  // This path leads back into the resource folder, to a file that exists, and is refused all the
  // same: leaving the folder on the way is enough.
  EXPECT_FALSE(bundle.pathForResource("Info", "ini", "../resources"));
  EXPECT_FALSE(bundle.pathForResource("/etc/passwd", ""));
  EXPECT_FALSE(bundle.pathForResource("Info", "ini/../Info"));
  // The counterpart to the refusals above: Info.ini is there, and its plain name finds it.
  EXPECT_TRUE(bundle.pathForResource("Info", "ini"));
}

TEST(Bundle, TheAboutPageShowsTheVersionAndTheLicence) {
  auto about = VGBundle::bundleForClass().pathForResource("about", "html", "help");
  ASSERT_TRUE(about.has_value());
  std::ifstream in(*about);
  const std::string page((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The closing < ends the match right after the version; without it, 1.2 would also be found in a
  // page that shows 1.20.
  EXPECT_NE(page.find("VeinGlow version " VEINGLOW_VERSION "<"), std::string::npos);
  EXPECT_NE(page.find("Permission is hereby granted"), std::string::npos);
}

// An installed tree finds its resources from the program's own folder wherever it was put; only a
// program of the build tree may fall back on the source tree.
TEST(Bundle, ResourceFoldersFollowTheProgram) {
  using Folders = std::vector<std::string>;
  // The order is part of the check: the program's folder, its parent twice, then the grandparent,
  // here /opt.
  EXPECT_EQ(VGBundle::resourceFolderCandidates("/opt/vg/bin"),
            (Folders{"/opt/vg/bin/resources", "/opt/vg/resources", "/opt/vg/share/veinglow", "/opt/share/veinglow"}));
  EXPECT_EQ(VGBundle::resourceFolderCandidates("/usr/libexec/xscreensaver"),
            (Folders{"/usr/libexec/xscreensaver/resources", "/usr/libexec/resources", "/usr/libexec/share/veinglow",
                     "/usr/share/veinglow"}));
  // The parent of / is / itself, so the last two candidates coincide; the duplicate stays in the
  // list.
  EXPECT_EQ(VGBundle::resourceFolderCandidates("/bin"),
            (Folders{"/bin/resources", "/resources", "/share/veinglow", "/share/veinglow"}));
  const Folders build = VGBundle::resourceFolderCandidates(VEINGLOW_BINARY_DIR "/tests");
#ifdef VEINGLOW_SOURCE_TREE_RESOURCES
  ASSERT_FALSE(build.empty());
  // The source tree comes last, after the folders derived from the program's own place.
  EXPECT_EQ(build.back(), std::string(VEINGLOW_SOURCE_DIR) + "/resources");
#else
  EXPECT_EQ(build.size(), 4u);  // a build to install leaves the source tree out
#endif
  // A folder whose name only starts like the build folder's is not inside it.
  const Folders beside = VGBundle::resourceFolderCandidates(VEINGLOW_BINARY_DIR "-copy");
  EXPECT_EQ(beside.size(), 4u);
  // Without a program folder there is nothing to derive candidates from, not even relative ones.
  EXPECT_TRUE(VGBundle::resourceFolderCandidates("").empty());
}

TEST(Bundle, AFolderWithoutInformationGivesEmptyValues) {
  // mkdtemp writes the final name over the X's, so this must be a writable array; from then on
  // pattern is the folder's path.
  char pattern[] = "/tmp/veinglow-bundle-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  VGBundle empty(pattern);
  EXPECT_EQ(empty.bundleIdentifier(), "");
  EXPECT_FALSE(empty.pathForResource("index", "html", "help"));
  VGBundle none("");
  EXPECT_FALSE(none.pathForResource("Info", "ini"));
  // The checks after the folder is made are EXPECTs, which carry on after a failure, so the folder
  // is still removed.
  fs::remove_all(pattern);
}

TEST(Bundle, TheSourceTreeInformationAgreesWithTheCopyInTheBuildTree) {
  // Compares what the parser reads from both files, so a copy with outdated values fails here.
  EXPECT_EQ(VGKeyValueFile::read(std::string(VEINGLOW_SOURCE_DIR) + "/resources/Info.ini"),
            VGKeyValueFile::read(VGBundle::bundleForClass().resourcePath() + "/Info.ini"));
}

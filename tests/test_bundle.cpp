#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/Bundle.h"
#include "platform/KeyValueFile.h"

namespace fs = std::filesystem;

TEST(Bundle, TheModuleInformationGivesIdentifierVersionAndHomePage) {
  const VGBundle& bundle = VGBundle::bundleForClass();
  EXPECT_EQ(&bundle, &VGBundle::bundleForClass());
  EXPECT_EQ(bundle.bundleIdentifier(), "org.veinglow.VeinGlow");
  // The version shown in the sheet is the project's version.
  EXPECT_EQ(bundle.objectForInfoDictionaryKey("CFBundleVersion"), VEINGLOW_VERSION);
  EXPECT_EQ(bundle.homePageAddress().rfind("https://", 0), 0u);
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
  EXPECT_FALSE(bundle.pathForResource("Info", "ini", "../resources"));
  EXPECT_FALSE(bundle.pathForResource("/etc/passwd", ""));
  EXPECT_FALSE(bundle.pathForResource("Info", "ini/../Info"));
  EXPECT_TRUE(bundle.pathForResource("Info", "ini"));
}

TEST(Bundle, AFolderWithoutInformationGivesEmptyValues) {
  char pattern[] = "/tmp/veinglow-bundle-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  VGBundle empty(pattern);
  EXPECT_EQ(empty.bundleIdentifier(), "");
  EXPECT_FALSE(empty.pathForResource("index", "html", "help"));
  VGBundle none("");
  EXPECT_FALSE(none.pathForResource("Info", "ini"));
  fs::remove_all(pattern);
}

TEST(Bundle, TheSourceTreeInformationAgreesWithTheCopyInTheBuildTree) {
  EXPECT_EQ(VGKeyValueFile::read(std::string(VEINGLOW_SOURCE_DIR) + "/resources/Info.ini"),
            VGKeyValueFile::read(VGBundle::bundleForClass().resourcePath() + "/Info.ini"));
}

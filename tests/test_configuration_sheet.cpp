// labels: display serial
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "module/ConfigurationSheetGtk.h"
#include "module/UserDefaultsController.h"
#include "platform/Bundle.h"
#include "platform/GLContext.h"
#include "platform/Log.h"
#include "platform/SettingsStore.h"
#include "platform/Workspace.h"
#include "support/ViewAccess.h"
#include "support/XvfbServer.h"

namespace fs = std::filesystem;

namespace {
using Access = VeinGlowViewTestAccess;

// One X server for the whole program, since GTK connects to a display once per process. It is
// stopped when the program ends, after the last test.
VGXvfbServer& Server() {
  static VGXvfbServer server(800, 600);
  return server;
}

class ConfigurationSheetTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (Server().isRunning()) setenv("DISPLAY", Server().displayName().c_str(), 1);
  }

  void SetUp() override {
    if (!Server().isRunning()) GTEST_SKIP() << Server().failure();
    char pattern[] = "/tmp/veinglow-sheet-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    mFolder = pattern;
    setenv("XDG_CONFIG_HOME", mFolder.c_str(), 1);
    ScreenSaverDefaults::forgetAllStoresForTesting();
    VGWorkspace::sharedWorkspace().setOpenerForTesting(
        [this](const std::vector<std::string>& argv, std::function<void(int)> exited) {
          mOpened.push_back(argv);
          mOpenerExits.push_back(std::move(exited));
          // Unless a test keeps it running, the opener ends at once, as the test says.
          if (!mOpenersKeepRunning) mOpenerExits.back()(mOpenerWaitStatus);
          return true;
        });
  }

  void TearDown() override {
    if (mView) mView->stopAnimation();
    mView.reset();
    VGWorkspace::sharedWorkspace().setOpenerForTesting(nullptr);
    VGBundle::setBundleForClassForTesting(nullptr);
    ScreenSaverDefaults::forgetAllStoresForTesting();
    if (!mFolder.empty()) fs::remove_all(mFolder);
  }

  VeinGlowView& makeView() {
    mView = VeinGlowView::initWithFrame({{0, 0}, {320, 240}}, false);
    return *mView;
  }
  ScreenSaverDefaults& store() {
    return ScreenSaverDefaults::defaultsForModuleWithName(VGBundle::bundleForClass().bundleIdentifier());
  }
  std::string settingsFile() { return store().filePath(); }
  std::string settingsText() {
    std::ifstream in(settingsFile());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // The sheet of the view, shown, with its widgets at hand.
  VeinGlowGtkConfigurationWindow& openSheet() {
    auto* sheet = dynamic_cast<VeinGlowGtkConfigurationWindow*>(mView->configureSheet());
    EXPECT_NE(sheet, nullptr);
    sheet->present();
    runLoop();
    return *sheet;
  }
  GtkWidget* widget(VeinGlowGtkConfigurationWindow& sheet, const char* id) {
    GObject* object = sheet.objectNamed(id);
    EXPECT_NE(object, nullptr) << id;
    return GTK_WIDGET(object);
  }
  // The button's action runs at once; nothing else of the loop runs before the test looks.
  void click(VeinGlowGtkConfigurationWindow& sheet, const char* id) { gtk_button_clicked(GTK_BUTTON(widget(sheet, id))); }
  // Without turnover the network stays as it was built, so a new one is easy to tell.
  void keepTheNetworkFixed() { store().setCommandLineValue("createDestroyNodes", 0); }
  // Runs the main loop for a while: ticks, draws, window events. The step timer is always
  // ready, so the loop is run a bounded number of times, never until it is idle.
  static void runLoop(int rounds = 5) {
    for (int i = 0; i < rounds; ++i) {
      for (int j = 0; j < 50; ++j) g_main_context_iteration(nullptr, FALSE);
      g_usleep(2000);
    }
  }
  // Empties the field, then types the text into it one character at a time, as the keys of a
  // user reach it: each passes the field's own filter on its own.
  static void typeInto(GtkEntry* entry, const std::string& text) {
    gtk_entry_set_text(entry, "");
    gint position = 0;
    for (const char* at = text.c_str(); *at != '\0';) {
      const char* next = g_utf8_next_char(at);
      gtk_editable_insert_text(GTK_EDITABLE(entry), at, static_cast<gint>(next - at), &position);
      at = next;
    }
  }
  // Node ids of the network as it stands.
  std::set<uint32_t> nodeIds() {
    std::set<uint32_t> ids;
    for (const auto& node : mView->nodes()) ids.insert(node->id());
    return ids;
  }

  std::string mFolder;
  std::shared_ptr<VeinGlowView> mView;
  std::vector<std::vector<std::string>> mOpened;
  std::vector<std::function<void(int)>> mOpenerExits;
  int mOpenerWaitStatus = 0;
  bool mOpenersKeepRunning = false;
};
}  // namespace

TEST_F(ConfigurationSheetTest, TheSheetIsLoadedOnceAndShowsTheVersionAndTheSettings) {
  store().setCommandLineValue("numNodes", 7);
  VeinGlowView& view = makeView();
  VeinGlowConfigurationWindow* first = view.configureSheet();
  ASSERT_NE(first, nullptr);
  VeinGlowObjectController* controller = Access::configurationObjectController(view).get();
  VeinGlowTextField* version = Access::versionField(view);
  EXPECT_EQ(view.configureSheet(), first);
  EXPECT_EQ(Access::configurationObjectController(view).get(), controller);
  EXPECT_EQ(Access::versionField(view), version);
  EXPECT_TRUE(view.hasConfigureSheet());

  const std::string expected = "version " + VGBundle::bundleForClass().objectForInfoDictionaryKey("CFBundleVersion");
  EXPECT_EQ(version->stringValue(), expected);
  EXPECT_EQ(expected, std::string("version ") + VEINGLOW_VERSION);

  VeinGlowGtkConfigurationWindow& sheet = openSheet();
  EXPECT_TRUE(sheet.isVisible());
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(widget(sheet, "versionField"))), expected.c_str());
  // Every setting has its control, showing what the view runs with.
  auto* bound = dynamic_cast<VeinGlowGtkObjectController*>(controller);
  ASSERT_NE(bound, nullptr);
  std::vector<std::string> keys = bound->boundKeys();
  EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()),
            (std::set<std::string>{"numNodes", "trafficWeight", "distanceWeight", "createDestroyNodes", "packageOfDeath",
                                   "tickRate"}));
  EXPECT_EQ(gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(widget(sheet, "setting.numNodes"))), 7);
  EXPECT_STREQ(gtk_combo_box_get_active_id(GTK_COMBO_BOX(widget(sheet, "setting.trafficWeight"))), "1");
  EXPECT_STREQ(gtk_combo_box_get_active_id(GTK_COMBO_BOX(widget(sheet, "setting.distanceWeight"))), "0");
  EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(widget(sheet, "setting.createDestroyNodes"))));
  EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(widget(sheet, "setting.packageOfDeath"))));
  EXPECT_EQ(gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(widget(sheet, "setting.tickRate"))), 0);
  // The spin buttons offer 2 to 4096 nodes and 0 to 100000 ticks a second, as the command line.
  double low = 0, high = 0;
  gtk_spin_button_get_range(GTK_SPIN_BUTTON(widget(sheet, "setting.numNodes")), &low, &high);
  EXPECT_EQ(low, 2);
  EXPECT_EQ(high, 4096);
  gtk_spin_button_get_range(GTK_SPIN_BUTTON(widget(sheet, "setting.tickRate")), &low, &high);
  EXPECT_EQ(low, 0);
  EXPECT_EQ(high, 100000);
}

// The tick rate is a setting like the others: shown from this run's command line, saved by OK as
// tickRate, and in force from the restart that follows.
TEST_F(ConfigurationSheetTest, TicksPerSecondIsSavedAsTickRateAndPacesTheRestartedView) {
  store().setCommandLineValue("tickRate", 500);
  VeinGlowView& view = makeView();
  view.startAnimation();
  EXPECT_EQ(view.maximumTickRate(), 500.0);
  VeinGlowGtkConfigurationWindow& sheet = openSheet();
  GtkSpinButton* rate = GTK_SPIN_BUTTON(widget(sheet, "setting.tickRate"));
  EXPECT_EQ(gtk_spin_button_get_value_as_int(rate), 500);
  // Typed but not yet entered: OK takes it in.
  gtk_entry_set_text(GTK_ENTRY(rate), "30");
  click(sheet, "okButton");
  EXPECT_FALSE(sheet.isVisible());
  EXPECT_EQ(settingsText(), "tickRate=30\n");
  EXPECT_EQ(view.maximumTickRate(), 30.0);
  EXPECT_TRUE(view.isAnimating());
  // Back to as fast as the machine allows: 0 is saved too, since the file said otherwise.
  openSheet();
  gtk_spin_button_set_value(rate, 0);
  click(sheet, "okButton");
  EXPECT_EQ(settingsText(), "tickRate=0\n");
  EXPECT_EQ(view.maximumTickRate(), 0.0);
}

TEST_F(ConfigurationSheetTest, CancelLeavesStoreFieldsAndAnimationUnchanged) {
  keepTheNetworkFixed();
  VeinGlowView& view = makeView();
  view.startAnimation();
  VeinGlowGtkConfigurationWindow& sheet = openSheet();
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(widget(sheet, "setting.numNodes")), 50);
  gtk_combo_box_set_active_id(GTK_COMBO_BOX(widget(sheet, "setting.trafficWeight")), "3");
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(widget(sheet, "setting.createDestroyNodes")), TRUE);
  auto* edits = Access::configurationObjectController(view)->content();
  EXPECT_EQ(edits->edits().size(), 3u);
  Access::step(view) = 5;
  std::set<uint32_t> before = nodeIds();
  int32_t traffic = gTrafficWeight.load();

  click(sheet, "cancelButton");
  EXPECT_FALSE(sheet.isVisible());
  EXPECT_FALSE(edits->hasUnsavedChanges());
  EXPECT_FALSE(fs::exists(settingsFile()));
  EXPECT_EQ(view.optimalNodeCount(), 100);
  EXPECT_FALSE(view.createDestroyNodes());
  EXPECT_EQ(gTrafficWeight.load(), traffic);
  EXPECT_TRUE(view.isAnimating());
  EXPECT_EQ(nodeIds(), before);
  EXPECT_GE(view.stepCount(), 5u);
  // Shown again, the sheet shows the stored values, not the dropped edits.
  openSheet();
  EXPECT_EQ(gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(widget(sheet, "setting.numNodes"))), 100);
  EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(widget(sheet, "setting.createDestroyNodes"))));
}

TEST_F(ConfigurationSheetTest, OkWithoutChangeRestartsWithANewNetworkAndWritesNothing) {
  keepTheNetworkFixed();
  VeinGlowView& view = makeView();
  view.startAnimation();
  VeinGlowGtkConfigurationWindow& sheet = openSheet();
  runLoop();
  std::set<uint32_t> before = nodeIds();
  ASSERT_EQ(before.size(), 100u);
  Access::step(view) = 9;
  Access::packageSteps(view) = 3.0;
  Access::deliveredPackages(view) = 2.0;

  click(sheet, "okButton");
  EXPECT_FALSE(sheet.isVisible());
  EXPECT_TRUE(view.isAnimating());
  std::set<uint32_t> after = nodeIds();
  EXPECT_EQ(after.size(), 100u);
  for (uint32_t id : after) EXPECT_EQ(before.count(id), 0u);
  EXPECT_EQ(view.stepCount(), 0u);
  EXPECT_EQ(view.packageSteps(), 0.0);
  EXPECT_EQ(view.deliveredPackages(), 0.0);
  // Fallbacks shown in the sheet are not settings the user chose: nothing is written.
  EXPECT_FALSE(fs::exists(settingsFile()));
}

TEST_F(ConfigurationSheetTest, OkSavesOnlyTheEditedKeysReadsThemBackAndStartsAStoppedView) {
  store().setCommandLineValue("distanceWeight", 3);
  VeinGlowView& view = makeView();
  ASSERT_FALSE(view.isAnimating());
  VeinGlowGtkConfigurationWindow& sheet = openSheet();
  EXPECT_STREQ(gtk_combo_box_get_active_id(GTK_COMBO_BOX(widget(sheet, "setting.distanceWeight"))), "3");
  // Typed but not yet entered: OK takes it in.
  gtk_entry_set_text(GTK_ENTRY(widget(sheet, "setting.numNodes")), "42");
  gtk_combo_box_set_active_id(GTK_COMBO_BOX(widget(sheet, "setting.trafficWeight")), "5");
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(widget(sheet, "setting.packageOfDeath")), FALSE);
  // Moved and moved back: not an edit.
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(widget(sheet, "setting.createDestroyNodes")), FALSE);
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(widget(sheet, "setting.createDestroyNodes")), TRUE);

  click(sheet, "okButton");
  EXPECT_EQ(settingsText(), "numNodes=42\npackageOfDeath=false\ntrafficWeight=5\n");
  EXPECT_EQ(view.optimalNodeCount(), 42);
  EXPECT_FALSE(view.hasPackageOfDeath());
  EXPECT_EQ(gTrafficWeight.load(), 5);
  EXPECT_EQ(gDistanceWeight.load(), 3);  // still this run's value, never written
  EXPECT_TRUE(view.isAnimating());
  EXPECT_EQ(view.nodes().size(), 42u);
  EXPECT_FALSE(sheet.isVisible());
}

namespace {
// An engine that ends the run with the sheet, as a settings panel does.
class EndingHost : public ScreenSaverHost {
 public:
  void viewNeedsDisplay(ScreenSaverView&) override {}
  void viewAnimationTimeIntervalChanged(ScreenSaverView&, double) override {}
  std::unique_ptr<VGGLContext> makeGLContext(ScreenSaverView&) override { return nullptr; }
  bool viewWillRunOn(ScreenSaverView&) override { return false; }
};
}  // namespace

// What GTK's own reading of the node field would have made of a text: a blank or a word as 2, a
// number outside the range pinned without a word, and a numeric field drops every key that is
// not a digit (12.5 became 125). The sheet refuses whole what is not a sign and digits, pins the
// rest visibly, says so beside the field, and the OK that met it saves nothing; the next OK saves
// what the field shows. Each text is typed key by key, as a user types it.
TEST_F(ConfigurationSheetTest, TheNodeFieldRefusesWhatItCannotTakeAndPinsVisibly) {
  struct Case {
    const char* typed;
    int shown;                // the field's value after the first OK
    const char* note;         // beside the field
    const char* savedAfter;   // by the next OK ("" : nothing written)
  };
  const Case cases[] = {
      {"", 100, "\"\" is not a whole number from 2 to 4096; the field keeps 100", ""},
      {"abc", 100, "\"abc\" is not a whole number from 2 to 4096; the field keeps 100", ""},
      {"12.5", 100, "\"12.5\" is not a whole number from 2 to 4096; the field keeps 100", ""},
      {"3e3", 100, "\"3e3\" is not a whole number from 2 to 4096; the field keeps 100", ""},
      {"0x20", 100, "\"0x20\" is not a whole number from 2 to 4096; the field keeps 100", ""},
      {"4 2", 100, "\"4 2\" is not a whole number from 2 to 4096; the field keeps 100", ""},
      {"+-7", 100, "\"+-7\" is not a whole number from 2 to 4096; the field keeps 100", ""},
      {"\xD9\xA4\xD9\xA2", 100, "\"\xD9\xA4\xD9\xA2\" is not a whole number from 2 to 4096; the field keeps 100", ""},  // Arabic-Indic 42
      {"-5", 2, "-5 is outside 2 to 4096: taken as 2", "numNodes=2\n"},
      {"0", 2, "0 is outside 2 to 4096: taken as 2", "numNodes=2\n"},
      {"99999", 4096, "99999 is outside 2 to 4096: taken as 4096", "numNodes=4096\n"},
  };
  // OK builds no network for each value (4096 nodes would take a second and most of a gigabyte).
  EndingHost host;
  VeinGlowView& view = makeView();
  view.setHost(&host);
  GtkSpinButton* field = GTK_SPIN_BUTTON(widget(openSheet(), "setting.numNodes"));
  GtkWidget* note = widget(openSheet(), "note.numNodes");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    if (fs::exists(settingsFile())) fs::remove(settingsFile());
    store().reload();
    VeinGlowGtkConfigurationWindow& sheet = openSheet();
    EXPECT_FALSE(gtk_widget_get_visible(note));
    typeInto(GTK_ENTRY(field), c.typed);
    click(sheet, "okButton");
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_FALSE(fs::exists(settingsFile()));
    EXPECT_EQ(gtk_spin_button_get_value_as_int(field), c.shown);
    EXPECT_TRUE(gtk_widget_get_visible(note));
    EXPECT_NE(std::string(gtk_label_get_text(GTK_LABEL(note))).find(c.note), std::string::npos)
        << gtk_label_get_text(GTK_LABEL(note));
    click(sheet, "okButton");
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(fs::exists(settingsFile()) ? settingsText() : "", c.savedAfter);
    EXPECT_EQ(view.optimalNodeCount(), c.shown);
  }
  view.setHost(nullptr);
}

// A sign and digits, with spaces around them, are a number: the first OK saves it.
TEST_F(ConfigurationSheetTest, TheNodeFieldTakesASignAndDigitsWithSpacesAround) {
  EndingHost host;
  VeinGlowView& view = makeView();
  view.setHost(&host);
  for (const char* typed : {"+42", " 42 ", "0042", "\t42"}) {
    SCOPED_TRACE(typed);
    if (fs::exists(settingsFile())) fs::remove(settingsFile());
    store().reload();
    VeinGlowGtkConfigurationWindow& sheet = openSheet();
    typeInto(GTK_ENTRY(widget(sheet, "setting.numNodes")), typed);
    click(sheet, "okButton");
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_FALSE(gtk_widget_get_visible(widget(sheet, "note.numNodes")));
    EXPECT_EQ(fs::exists(settingsFile()) ? settingsText() : "", "numNodes=42\n");
    EXPECT_EQ(view.optimalNodeCount(), 42);
  }
  view.setHost(nullptr);
}

TEST_F(ConfigurationSheetTest, OkOfASheetThatEndsTheRunSavesWithoutBuildingANewNetwork) {
  keepTheNetworkFixed();
  EndingHost host;
  VeinGlowView& view = makeView();
  view.setHost(&host);
  view.startAnimation();
  VeinGlowGtkConfigurationWindow& sheet = openSheet();
  const std::set<uint32_t> before = nodeIds();
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(widget(sheet, "setting.numNodes")), 2048);
  click(sheet, "okButton");
  EXPECT_FALSE(sheet.isVisible());
  EXPECT_EQ(settingsText(), "numNodes=2048\n");
  EXPECT_EQ(nodeIds(), before);
  view.stopAnimation();
  view.setHost(nullptr);
}

TEST_F(ConfigurationSheetTest, ASaveThatFailsIsShownAndTheSheetKeepsItsEdits) {
  // The configuration folder is a file: nothing can be saved.
  std::ofstream(mFolder + "/veinglow") << "in the way";
  VGLogCapture unreadableFolder;
  keepTheNetworkFixed();
  VeinGlowView& view = makeView();
  view.startAnimation();
  VeinGlowGtkConfigurationWindow& sheet = openSheet();
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(widget(sheet, "setting.numNodes")), 60);
  std::set<uint32_t> before = nodeIds();
  VGLogCapture capture;
  click(sheet, "okButton");
  EXPECT_EQ(capture.count("-[VeinGlowView configurationOK:]: the settings could not be saved"), 1);
  EXPECT_TRUE(sheet.isVisible());
  EXPECT_NE(sheet.errorText().find("could not be saved"), std::string::npos) << sheet.errorText();
  EXPECT_EQ(gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(widget(sheet, "setting.numNodes"))), 60);
  EXPECT_TRUE(Access::configurationObjectController(view)->content()->hasUnsavedChanges());
  EXPECT_EQ(view.optimalNodeCount(), 100);
  EXPECT_EQ(nodeIds(), before);
  // Once the folder can be made, the same edits save and the message goes.
  fs::remove(mFolder + "/veinglow");
  click(sheet, "okButton");
  EXPECT_FALSE(sheet.isVisible());
  EXPECT_EQ(sheet.errorText(), "");
  EXPECT_EQ(view.optimalNodeCount(), 60);
}

TEST_F(ConfigurationSheetTest, HelpAndAboutAskTheOpenerAndTheSheetStaysOpen) {
  makeView();
  VeinGlowGtkConfigurationWindow& sheet = openSheet();
  VGLogCapture capture;
  click(sheet, "helpButton");
  click(sheet, "aboutButton");
  ASSERT_EQ(mOpened.size(), 2u);
  EXPECT_EQ(mOpened[0],
            (std::vector<std::string>{"xdg-open", VGBundle::bundleForClass().resourcePath() + "/help/index.html"}));
  EXPECT_EQ(mOpened[1],
            (std::vector<std::string>{"xdg-open", VGBundle::bundleForClass().resourcePath() + "/help/about.html"}));
  EXPECT_TRUE(sheet.isVisible());
  EXPECT_EQ(sheet.pageProblemText(), "");
  EXPECT_TRUE(capture.lines().empty());
}

// With no browser, xdg-open exits with 3: the sheet says so beside the buttons, with where the
// page is, the log has one line, and the next open that works takes the words away.
TEST_F(ConfigurationSheetTest, WithoutABrowserHelpAndAboutSaySoBesideTheButtons) {
  const std::string help = VGBundle::bundleForClass().resourcePath() + "/help";
  struct Case {
    const char* button;
    const char* title;
    std::string page;
  };
  const Case cases[] = {{"helpButton", "Help", help + "/index.html"}, {"aboutButton", "About", help + "/about.html"}};
  makeView();
  VeinGlowGtkConfigurationWindow& sheet = openSheet();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    mOpenerWaitStatus = 3 << 8;
    VGLogCapture capture;
    click(sheet, c.button);
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_EQ(sheet.pageProblemText(), std::string(c.title) + " could not be opened: no browser or other program to "
                                                              "open it was found (xdg-open exit status 3). The page is " +
                                           c.page + ".");
    ASSERT_EQ(capture.lines().size(), 1u);
    EXPECT_EQ(capture.lines()[0], "-[VGWorkspace openFile:]: could not open " + c.page +
                                      ": no browser or other program to open it was found (xdg-open exit status 3)");
    mOpenerWaitStatus = 0;
    click(sheet, c.button);
    EXPECT_EQ(sheet.pageProblemText(), "");
  }
  // An opener that fails after the sheet has ended says nothing to the next showing of it.
  mOpenersKeepRunning = true;
  click(sheet, "helpButton");
  click(sheet, "cancelButton");
  mOpenerExits.back()(3 << 8);
  openSheet();
  EXPECT_EQ(sheet.pageProblemText(), "");
  // Nor to a view that has gone.
  click(sheet, "helpButton");
  mView->stopAnimation();
  mView.reset();
  mOpenerExits.back()(3 << 8);
}

TEST_F(ConfigurationSheetTest, WithoutItsPagesHelpAndAboutLogOneLineEach) {
  // A module folder with the sheet but no help.
  std::string resources = mFolder + "/resources";
  fs::create_directories(resources);
  const std::string real = VGBundle::bundleForClass().resourcePath();
  fs::copy_file(real + "/Info.ini", resources + "/Info.ini");
  fs::copy_file(real + "/ConfigurationPanel.ui", resources + "/ConfigurationPanel.ui");
  VGBundle bundle(resources);
  VGBundle::setBundleForClassForTesting(&bundle);
  makeView();
  VeinGlowGtkConfigurationWindow& sheet = openSheet();
  VGLogCapture capture;
  click(sheet, "helpButton");
  click(sheet, "aboutButton");
  EXPECT_EQ(capture.lines().size(), 2u);
  EXPECT_EQ(capture.count("-[VeinGlowView configurationHelp:]: the module has no help page help/index.html"), 1);
  EXPECT_EQ(capture.count("-[VeinGlowView configurationAbout:]: the module has no help page help/about.html"), 1);
  EXPECT_TRUE(mOpened.empty());
  EXPECT_TRUE(sheet.isVisible());
  EXPECT_EQ(sheet.pageProblemText(), "About could not be opened: the module has no page help/about.html.");
  mView->stopAnimation();
  mView.reset();
}

TEST_F(ConfigurationSheetTest, WithoutItsInterfaceFileTheSheetIsNoneAndAskedForAgain) {
  std::string resources = mFolder + "/resources";
  fs::create_directories(resources);
  fs::copy_file(VGBundle::bundleForClass().resourcePath() + "/Info.ini", resources + "/Info.ini");
  VGBundle bundle(resources);
  VGBundle::setBundleForClassForTesting(&bundle);
  VeinGlowView& view = makeView();
  VGLogCapture capture;
  EXPECT_EQ(view.configureSheet(), nullptr);
  EXPECT_EQ(Access::configurationObjectController(view), nullptr);
  EXPECT_EQ(Access::versionField(view), nullptr);
  EXPECT_EQ(view.configureSheet(), nullptr);
  EXPECT_EQ(capture.count("no interface file ConfigurationPanel.ui"), 2);
  // A damaged file is refused the same way.
  std::ofstream(resources + "/ConfigurationPanel.ui") << "<interface><object class=\"GtkWindow\"";
  EXPECT_EQ(view.configureSheet(), nullptr);
  EXPECT_EQ(capture.count(resources + "/ConfigurationPanel.ui"), 1);
  std::ofstream(resources + "/ConfigurationPanel.ui") << "<interface><object class=\"NoSuchWidget\"/></interface>";
  EXPECT_EQ(view.configureSheet(), nullptr);
  EXPECT_EQ(capture.count("cannot load " + resources + "/ConfigurationPanel.ui"), 1);
  mView.reset();
}

TEST_F(ConfigurationSheetTest, ClosingTheWindowOrEscapeCountsAsCancel) {
  VeinGlowView& view = makeView();
  VeinGlowGtkConfigurationWindow& sheet = openSheet();
  auto* edits = Access::configurationObjectController(view)->content();

  gtk_spin_button_set_value(GTK_SPIN_BUTTON(widget(sheet, "setting.numNodes")), 77);
  ASSERT_TRUE(edits->hasUnsavedChanges());
  gtk_window_close(sheet.gtkWindow());
  for (int i = 0; i < 200 && sheet.isVisible(); ++i) runLoop(1);
  EXPECT_FALSE(sheet.isVisible());
  EXPECT_FALSE(edits->hasUnsavedChanges());

  openSheet();
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(widget(sheet, "setting.numNodes")), 78);
  GdkEvent* escape = gdk_event_new(GDK_KEY_PRESS);
  escape->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(sheet.gtkWindow()))));
  escape->key.keyval = GDK_KEY_Escape;
  gdk_event_set_device(escape, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
  gtk_widget_event(GTK_WIDGET(sheet.gtkWindow()), escape);
  gdk_event_free(escape);
  runLoop();
  EXPECT_FALSE(sheet.isVisible());
  EXPECT_FALSE(edits->hasUnsavedChanges());
  EXPECT_FALSE(fs::exists(settingsFile()));
  EXPECT_EQ(view.optimalNodeCount(), 100);
  // Closed, the sheet comes back as the same window.
  EXPECT_EQ(view.configureSheet(), &sheet);
}

TEST_F(ConfigurationSheetTest, TicksGoOnWhileTheSheetIsOpen) {
  VeinGlowView& view = makeView();
  view.startAnimation();
  openSheet();
  uint32_t before = view.stepCount();
  runLoop(10);
  EXPECT_GT(view.stepCount(), before);
}

TEST_F(ConfigurationSheetTest, ASheetShownAgainShowsWhatAnotherViewSaved) {
  keepTheNetworkFixed();
  VeinGlowView& first = makeView();
  auto second = VeinGlowView::initWithFrame({{0, 0}, {320, 240}}, true);
  auto* secondSheet = dynamic_cast<VeinGlowGtkConfigurationWindow*>(second->configureSheet());
  ASSERT_NE(secondSheet, nullptr);
  secondSheet->present();
  secondSheet->endSheet();

  VeinGlowGtkConfigurationWindow& sheet = openSheet();
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(widget(sheet, "setting.numNodes")), 33);
  click(sheet, "okButton");
  ASSERT_EQ(first.optimalNodeCount(), 33);

  secondSheet->present();
  EXPECT_EQ(gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(widget(*secondSheet, "setting.numNodes"))), 33);
  second->stopAnimation();
}

// The settings file of XScreenSaver's settings dialog offers the same settings as the sheet:
// the same curve choices under the same names, the same range and fallbacks, each passed to the
// engine as its command-line option. The usage and the man page name the curves as well, in the
// sheet's words.
#include <gtest/gtest.h>
#include <glib.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "module/VeinGlowView.h"
#include "platform/Bundle.h"
#include "platform/SettingsStore.h"

namespace {
// One element of an XML file: its name, attributes and text.
struct Element {
  std::string name;
  std::map<std::string, std::string> attributes;
  std::string text;
};

struct Reading {
  std::vector<Element> elements;
  std::vector<size_t> open;  // indexes of the elements not yet closed
};

std::vector<Element> ReadElements(const std::string& path) {
  gchar* contents = nullptr;
  gsize length = 0;
  EXPECT_TRUE(g_file_get_contents(path.c_str(), &contents, &length, nullptr)) << path;
  Reading reading;
  GMarkupParser parser = {};
  parser.start_element = [](GMarkupParseContext*, const gchar* name, const gchar** names, const gchar** values,
                            gpointer data, GError**) {
    auto* r = static_cast<Reading*>(data);
    Element element{name, {}, ""};
    for (int i = 0; names[i] != nullptr; ++i) element.attributes[names[i]] = values[i];
    r->open.push_back(r->elements.size());
    r->elements.push_back(element);
  };
  parser.end_element = [](GMarkupParseContext*, const gchar*, gpointer data, GError**) {
    static_cast<Reading*>(data)->open.pop_back();
  };
  parser.text = [](GMarkupParseContext*, const gchar* text, gsize size, gpointer data, GError**) {
    auto* r = static_cast<Reading*>(data);
    if (!r->open.empty()) r->elements[r->open.back()].text.append(text, size);
  };
  GMarkupParseContext* context = g_markup_parse_context_new(&parser, G_MARKUP_DEFAULT_FLAGS, &reading, nullptr);
  GError* error = nullptr;
  EXPECT_TRUE(g_markup_parse_context_parse(context, contents ? contents : "", static_cast<gssize>(length), &error) &&
              g_markup_parse_context_end_parse(context, &error))
      << path << ": " << (error ? error->message : "");
  g_clear_error(&error);
  g_markup_parse_context_free(context);
  g_free(contents);
  return reading.elements;
}

const Element* FindById(const std::vector<Element>& elements, const std::string& name, const std::string& id) {
  for (const Element& e : elements) {
    auto found = e.attributes.find("id");
    if (e.name == name && found != e.attributes.end() && found->second == id) return &e;
  }
  return nullptr;
}

// The options of a <select id=...> in the XScreenSaver file, in order.
std::vector<Element> SelectOptions(const std::vector<Element>& elements, const std::string& id) {
  std::vector<Element> options;
  bool inside = false;
  for (const Element& e : elements) {
    if (e.name == "select") inside = e.attributes.count("id") && e.attributes.at("id") == id;
    else if (inside && e.name == "option") options.push_back(e);
    else if (e.name != "option") inside = false;
  }
  return options;
}

// The items of the sheet's combo box "setting.<key>": id → text.
std::map<long long, std::string> SheetChoices(const std::vector<Element>& elements, const std::string& key) {
  std::map<long long, std::string> items;
  bool inside = false;
  for (const Element& e : elements) {
    if (e.name == "object") inside = e.attributes.count("id") && e.attributes.at("id") == "setting." + key;
    if (inside && e.name == "item") items[std::strtoll(e.attributes.at("id").c_str(), nullptr, 10)] = e.text;
  }
  return items;
}

std::string SheetProperty(const std::vector<Element>& elements, const std::string& objectId, const std::string& name) {
  bool inside = false;
  for (const Element& e : elements) {
    if (e.name == "object") inside = e.attributes.count("id") && e.attributes.at("id") == objectId;
    if (inside && e.name == "property" && e.attributes.at("name") == name) return e.text;
  }
  return "";
}

// The text of the sheet's label that names the control "setting.<key>" (its mnemonic widget).
std::string SheetLabelFor(const std::vector<Element>& elements, const std::string& key) {
  std::string label;
  bool names = false;
  bool inside = false;
  for (const Element& e : elements) {
    if (e.name == "object") {
      if (inside && names) return label;
      inside = e.attributes.count("class") && e.attributes.at("class") == "GtkLabel";
      names = false;
      label.clear();
    }
    if (!inside || e.name != "property") continue;
    if (e.attributes.at("name") == "label") label = e.text;
    if (e.attributes.at("name") == "mnemonic-widget") names = e.text == "setting." + key;
  }
  return inside && names ? label : "";
}

class VeinGlowXmlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string resources = VGBundle::bundleForClass().resourcePath();
    mXml = ReadElements(resources + "/veinglow.xml");
    mSheet = ReadElements(resources + "/ConfigurationPanel.ui");
    // The fallbacks as the view registers them, read from a store where nothing is saved.
    char pattern[] = "/tmp/veinglow-xml-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    mFolder = pattern;
    setenv("XDG_CONFIG_HOME", mFolder.c_str(), 1);
    ScreenSaverDefaults::forgetAllStoresForTesting();
    auto view = VeinGlowView::initWithFrame({{0, 0}, {100, 100}}, false);
    ASSERT_NE(view, nullptr);
  }
  void TearDown() override {
    ScreenSaverDefaults::forgetAllStoresForTesting();
    std::filesystem::remove_all(mFolder);
  }
  ScreenSaverDefaults& store() {
    return ScreenSaverDefaults::defaultsForModuleWithName(VGBundle::bundleForClass().bundleIdentifier());
  }

  // The dialog's drop-downs have no label of their own, so each choice names what it is about
  // as the sheet's label does: "Traffic: " and the sheet's name of the curve.
  void expectCurveChoicesAgree(const std::string& key, const std::string& option) {
    SCOPED_TRACE(key);
    std::map<long long, std::string> sheet = SheetChoices(mSheet, key);
    std::vector<Element> options = SelectOptions(mXml, key);
    const std::string label = SheetLabelFor(mSheet, key);
    ASSERT_EQ(label.back(), ':');
    ASSERT_EQ(options.size(), sheet.size());
    const long long fallback = store().integerForKey(key);
    long long curve = 0;
    for (const Element& o : options) {
      SCOPED_TRACE(curve);
      ASSERT_TRUE(sheet.count(curve));
      EXPECT_EQ(o.attributes.at("_label"), label + " " + sheet[curve]);
      // The dialog passes nothing for the fallback, so that the engine's own value applies.
      if (curve == fallback) {
        EXPECT_EQ(o.attributes.count("arg-set"), 0u);
      } else {
        EXPECT_EQ(o.attributes.at("arg-set"), option + " " + std::to_string(curve));
      }
      ++curve;
    }
  }

  void expectSwitchAgrees(const std::string& key, const std::string& id, const std::string& offOption) {
    SCOPED_TRACE(key);
    const Element* box = FindById(mXml, "boolean", id);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->attributes.at("_label"), SheetProperty(mSheet, "setting." + key, "label"));
    ASSERT_TRUE(store().boolForKey(key));  // on by default: the dialog passes the option that turns it off
    EXPECT_EQ(box->attributes.at("arg-unset"), offOption);
    EXPECT_EQ(box->attributes.count("arg-set"), 0u);
  }

  std::vector<Element> mXml;
  std::vector<Element> mSheet;
  std::string mFolder;
};
}  // namespace

TEST_F(VeinGlowXmlTest, TheFileNamesTheProgramAsAGLHackOnTheRootWindow) {
  ASSERT_FALSE(mXml.empty());
  EXPECT_EQ(mXml[0].name, "screensaver");
  EXPECT_EQ(mXml[0].attributes.at("name"), "veinglow");
  // The title of its page in XScreenSaver's dialog, and the name the README's programs: line
  // gives it (the dialog's list would otherwise show "Veinglow").
  EXPECT_EQ(mXml[0].attributes.at("_label"), "VeinGlow");
  EXPECT_EQ(mXml[0].attributes.at("gl"), "yes");
  const Element* command = nullptr;
  for (const Element& e : mXml) {
    if (e.name == "command") command = &e;
  }
  ASSERT_NE(command, nullptr);
  EXPECT_EQ(command->attributes.at("arg"), "-root");
}

TEST_F(VeinGlowXmlTest, TheNumberOfNodesHasTheSheetsRangeAndTheFallback) {
  const Element* nodes = FindById(mXml, "number", "nodes");
  ASSERT_NE(nodes, nullptr);
  EXPECT_EQ(nodes->attributes.at("arg"), "-nodes %");
  EXPECT_EQ(nodes->attributes.at("low"), SheetProperty(mSheet, "numNodesAdjustment", "lower"));
  EXPECT_EQ(nodes->attributes.at("high"), SheetProperty(mSheet, "numNodesAdjustment", "upper"));
  EXPECT_EQ(nodes->attributes.at("low"), "2");
  EXPECT_EQ(nodes->attributes.at("high"), "4096");
  EXPECT_EQ(nodes->attributes.at("default"), std::to_string(store().integerForKey("numNodes")));
}

TEST_F(VeinGlowXmlTest, TheCurveChoicesAreTheSheetsUnderTheSameNames) {
  EXPECT_EQ(SheetChoices(mSheet, "trafficWeight").size(), 6u);
  EXPECT_EQ(SheetChoices(mSheet, "distanceWeight").size(), 5u);
  EXPECT_EQ(SheetLabelFor(mSheet, "trafficWeight"), "Traffic:");
  EXPECT_EQ(SheetLabelFor(mSheet, "distanceWeight"), "Distance:");
  expectCurveChoicesAgree("trafficWeight", "-traffic-weight");
  expectCurveChoicesAgree("distanceWeight", "-distance-weight");
}

// Each curve option's line in the usage gives the fallback, then one line a curve, its number
// and the sheet's name for it; the man page's entry for the option lists them the same way.
TEST_F(VeinGlowXmlTest, TheUsageAndTheManPageNameEveryCurveAsTheSheetDoes) {
  const std::string usage = VGUsage("veinglow");
  std::ifstream in(VGBundle::bundleForClass().resourcePath() + "/veinglow.6");
  const std::string manual((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(manual.empty());
  for (const auto& [key, option] : {std::pair<std::string, std::string>{"trafficWeight", "traffic-weight"},
                                    std::pair<std::string, std::string>{"distanceWeight", "distance-weight"}}) {
    SCOPED_TRACE(key);
    const std::string fallback = "(default " + std::to_string(store().integerForKey(key)) + ")";
    const size_t line = usage.find("  -" + option + " K ");
    ASSERT_NE(line, std::string::npos);
    const size_t lineEnd = usage.find('\n', line);
    EXPECT_NE(usage.substr(line, lineEnd - line).find(fallback), std::string::npos) << usage;
    // The entry in the man page: from its tag to the end of its indented list.
    const std::string tag = ".B \\-" + std::string(option).replace(option.find('-'), 1, "\\-") + " K\n";
    const size_t entry = manual.find(tag);
    ASSERT_NE(entry, std::string::npos) << tag;
    const std::string page = manual.substr(entry, manual.find(".RE\n", entry) - entry);
    EXPECT_NE(page.find(fallback), std::string::npos) << page;
    std::string listed;
    for (const auto& [curve, name] : SheetChoices(mSheet, key)) {
      SCOPED_TRACE(name);
      listed += "                            " + std::to_string(curve) + "  " + name + "\n";
      EXPECT_NE(page.find("\n" + std::to_string(curve) + "\n" + name + "\n"), std::string::npos) << page;
    }
    EXPECT_EQ(usage.substr(lineEnd + 1, listed.size()), listed);
  }
}

TEST_F(VeinGlowXmlTest, TurnoverThePackageOfDeathAndTheFrameRate) {
  expectSwitchAgrees("createDestroyNodes", "turnover", "-no-turnover");
  expectSwitchAgrees("packageOfDeath", "death", "-no-death");
  const Element* fps = FindById(mXml, "boolean", "showfps");
  ASSERT_NE(fps, nullptr);
  EXPECT_EQ(fps->attributes.at("_label"), "Show frame rate");
  EXPECT_EQ(fps->attributes.at("arg-set"), "-fps");
}

// The speed setting as the sheet has it: a field that shows its number (the dialog draws none
// beside a slider), with the sheet's fallback, 0 saying what it means. Its buttons step by a
// share of the range, so it ends well below the sheet's 100000.
TEST_F(VeinGlowXmlTest, TheTickRateShowsItsNumberWithTheSheetsRangeAndTheFallback) {
  const Element* rate = FindById(mXml, "number", "tickRate");
  ASSERT_NE(rate, nullptr);
  EXPECT_EQ(rate->attributes.at("type"), "spinbutton");
  EXPECT_EQ(rate->attributes.at("arg"), "-tick-rate %");
  EXPECT_EQ(rate->attributes.at("low"), SheetProperty(mSheet, "tickRateAdjustment", "lower"));
  EXPECT_EQ(rate->attributes.at("low"), "0");
  EXPECT_EQ(rate->attributes.at("high"), "1000");
  EXPECT_EQ(SheetProperty(mSheet, "tickRateAdjustment", "upper"), "100000");  // what the engine takes
  EXPECT_EQ(rate->attributes.at("default"), std::to_string(store().integerForKey("tickRate")));
  EXPECT_EQ(rate->attributes.at("default"), "0");
  const std::string label = SheetLabelFor(mSheet, "tickRate");
  EXPECT_EQ(label, "Ticks per second:");
  EXPECT_EQ(rate->attributes.at("_label"), "Ticks per second (0: as fast as the machine allows)");
  EXPECT_EQ(rate->attributes.count("convert"), 0u);
}

TEST_F(VeinGlowXmlTest, TheEngineKnowsEveryOptionTheDialogPasses) {
  const std::string program = std::string(VEINGLOW_BINARY_DIR) + "/veinglow";
  if (access(program.c_str(), X_OK) != 0) GTEST_SKIP() << "no engine program in this build";
  gchar* argv[] = {const_cast<gchar*>(program.c_str()), const_cast<gchar*>("--help"), nullptr};
  gchar* out = nullptr;
  gint status = 0;
  ASSERT_TRUE(g_spawn_sync(nullptr, argv, nullptr, G_SPAWN_STDERR_TO_DEV_NULL, nullptr, nullptr, &out, nullptr,
                           &status, nullptr));
  const std::string usage = out != nullptr ? out : "";
  g_free(out);
  int options = 0;
  for (const Element& e : mXml) {
    for (const char* attribute : {"arg", "arg-set", "arg-unset"}) {
      auto found = e.attributes.find(attribute);
      if (found == e.attributes.end()) continue;
      std::istringstream words(found->second);
      std::string option;
      words >> option;  // the option; a value or "%" may follow
      SCOPED_TRACE(option);
      EXPECT_TRUE(usage.find("  " + option + " ") != std::string::npos ||
                  usage.find(", " + option + " ") != std::string::npos);
      ++options;
    }
  }
  EXPECT_EQ(options, 15);  // -root, -nodes, 5 + 4 curve choices, the two switches, -tick-rate, -fps
}

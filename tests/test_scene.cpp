// The frame as it lands in pixels: an offscreen view is drawn and read back. Records are put in
// place by hand, so no tick runs. Positions on half pixels put a line of width 1 on one pixel row.
#include <gtest/gtest.h>
#include <GL/gl.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>

#include "app/offscreen/OffscreenHost.h"
#include "module/VeinGlowView.h"
#include "render/Scene.h"
#include "support/GraphInvariants.h"
#include "support/NetworkBuilder.h"
#include "support/LooseNode.h"
#include "support/ViewAccess.h"

namespace {

using Access = VeinGlowViewTestAccess;

constexpr int kWidth = 100;
constexpr int kHeight = 60;

struct RGB {
  int r, g, b;
};

// Colour channels of one pixel, y counted from the bottom.
RGB At(const VGRGBAImage& image, int x, int y) {
  const uint8_t* p = image.pixel(x, y);
  return RGB{p[0], p[1], p[2]};
}

::testing::AssertionResult Near(RGB actual, RGB expected, int tolerance = 2) {
  if (std::abs(actual.r - expected.r) <= tolerance && std::abs(actual.g - expected.g) <= tolerance &&
      std::abs(actual.b - expected.b) <= tolerance) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "(" << actual.r << ", " << actual.g << ", " << actual.b << ") is not ("
                                       << expected.r << ", " << expected.g << ", " << expected.b << ")";
}

const RGB kBlack{0, 0, 0};
const RGB kWhite{255, 255, 255};

bool IsBlack(RGB c) { return c.r == 0 && c.g == 0 && c.b == 0; }

// Pixels that pass the test, and their centre of mass in view units (pixel centres at .5).
struct Region {
  int count = 0;
  double x = 0.0;
  double y = 0.0;
};

Region Find(const VGRGBAImage& image, const std::function<bool(RGB)>& match) {
  Region region;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      if (!match(At(image, x, y))) continue;
      ++region.count;
      region.x += x + 0.5;
      region.y += y + 0.5;
    }
  }
  if (region.count > 0) {
    region.x /= region.count;
    region.y /= region.count;
  }
  return region;
}

class SceneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mView = VeinGlowView::initWithFrame(VGMakeRect(0, 0, kWidth, kHeight), false);
    ASSERT_NE(mView, nullptr);
    mView->setHost(&mHost);
  }

  // Draws a frame and reads it back.
  VGRGBAImage frame() {
    mView->drawRect(mView->bounds());
    VGRGBAImage image;
    EXPECT_TRUE(mHost.readFrame(*mView, image));
    EXPECT_EQ(image.width, kWidth);
    EXPECT_EQ(image.height, kHeight);
    return image;
  }

  // The connection between the live nodes at the two indices of the node list.
  VeinGlowConnection* connectionBetween(size_t a, size_t b) {
    const VeinGlowNodeList& nodes = Access::nodes(*mView);
    for (const auto& c : mView->nodeConnectionDict().at(nodes.at(a))) {
      if (c->containsNode(nodes.at(b).get())) return c.get();
    }
    return nullptr;
  }

  // A new view of the scale whose one line runs from (10, 30.5) to (90, 30.5), where no node is
  // in the way halfway: the connection between its two nodes, of that weight.
  VeinGlowConnection* viewWithOneLine(int weight, double scale = 1.0) {
    mView = VeinGlowView::initWithFrame(VGMakeRect(0, 0, kWidth, kHeight), false);
    mView->setBackingScaleFactor(scale);
    mView->setHost(&mHost);
    mView->generateNodeAtPoint(VGPoint{10, 30.5});
    mView->generateNodeAtPoint(VGPoint{90, 30.5});
    VeinGlowConnection* connection = connectionBetween(0, 1);
    EXPECT_NE(connection, nullptr);
    if (connection != nullptr) {
      for (int i = 1; i < weight; ++i) connection->incrementWeight();
    }
    return connection;
  }

  // A package whose colour is fixed by the seed; bright enough to tell from black.
  std::shared_ptr<VeinGlowPackage> makePackage(std::shared_ptr<VeinGlowNode> source) {
    srandom(7);
    auto package = std::make_shared<VeinGlowPackage>(std::move(source), nullptr, 0);
    EXPECT_GT(package->red() + package->green() + package->blue(), 0.6f);
    Access::packages(*mView).insert(package);
    return package;
  }

  // Nodes at (10, 30) and (90, 30), their connection of that weight, and a package travelling it
  // forward at that proportion.
  std::shared_ptr<VeinGlowPackage> packageOnALine(int weight, float proportion, VeinGlowConnection*& connection) {
    mView->generateNodeAtPoint(VGPoint{10, 30});
    mView->generateNodeAtPoint(VGPoint{90, 30});
    connection = connectionBetween(0, 1);
    EXPECT_NE(connection, nullptr);
    for (int i = 1; i < weight; ++i) connection->incrementWeight();
    auto package = makePackage(Access::nodes(*mView).front());
    package->setConnection(connection, true);
    package->setProportionForTesting(proportion);
    return package;
  }

  static RGB ColourOf(const VeinGlowPackage& package) {
    return RGB{static_cast<int>(std::lround(package.red() * 255.0f)),
               static_cast<int>(std::lround(package.green() * 255.0f)),
               static_cast<int>(std::lround(package.blue() * 255.0f))};
  }

  VGOffscreenHost mHost;
  std::shared_ptr<VeinGlowView> mView;
};

TEST_F(SceneTest, AViewWithoutNodesDrawsAnOpaqueBlackFrame) {
  const VGRGBAImage image = frame();
  EXPECT_EQ(Find(image, [](RGB c) { return !IsBlack(c); }).count, 0);
  EXPECT_EQ(image.pixel(kWidth / 2, kHeight / 2)[3], 255);
  EXPECT_TRUE(mView->hasGLContext());
}

TEST_F(SceneTest, ALiveNodeIsAWhiteSixBySixSquareCentredOnIt) {
  mView->generateNodeAtPoint(VGPoint{20, 30});
  const VGRGBAImage image = frame();
  const Region white = Find(image, [](RGB c) { return c.r == 255 && c.g == 255 && c.b == 255; });
  EXPECT_EQ(white.count, 36);
  EXPECT_DOUBLE_EQ(white.x, 20.0);
  EXPECT_DOUBLE_EQ(white.y, 30.0);
  EXPECT_EQ(Find(image, [](RGB c) { return !IsBlack(c); }).count, 36) << "nothing else is drawn";
}

TEST_F(SceneTest, ACondemnedNodeIsADarkRedSquare) {
  mView->generateNodeAtPoint(VGPoint{20, 30});
  mView->generateNodeAtPoint(VGPoint{70, 30});
  CondemnNodeForTesting(*mView, 1);
  const VGRGBAImage image = frame();
  const Region darkRed = Find(image, [](RGB c) { return Near(c, RGB{128, 0, 0}, 1); });
  EXPECT_EQ(darkRed.count, 36);
  EXPECT_DOUBLE_EQ(darkRed.x, 70.0);
  EXPECT_DOUBLE_EQ(darkRed.y, 30.0);
  EXPECT_TRUE(Near(At(image, 20, 30), kWhite, 0)) << "the live node stays white";
  EXPECT_TRUE(IsBlack(At(image, 45, 30))) << "the fresh connection between them is not drawn";
}

// A connection of a given weight between nodes at (10, 30.5) and (90, 30.5), looked at halfway,
// where no node is: the rows the line covers and their colour.
TEST_F(SceneTest, ConnectionsAreDrawnByWeight) {
  struct Case {
    int weight;
    bool willRemove;
    RGB centre;          // the row the line runs along
    int fullHalfWidth;   // rows on either side that are covered whole
    RGB edge;            // the row beyond them, half covered by a line of even width
  };
  const Case cases[] = {
      {1, false, kBlack, 0, kBlack},
      {13, false, RGB{128, 128, 128}, 0, kBlack},
      {25, false, kWhite, 0, kBlack},
      {73, false, kWhite, 1, kBlack},                  // width 3
      {145, false, kWhite, 2, RGB{128, 128, 128}},     // width 6
      {1000, false, kWhite, 2, RGB{128, 128, 128}},    // width 6 at most
      {13, true, RGB{128, 0, 0}, 0, kBlack},
      {145, true, RGB{255, 0, 0}, 2, RGB{128, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "weight " << c.weight << (c.willRemove ? ", will remove" : ""));
    VeinGlowConnection* connection = viewWithOneLine(c.weight);
    ASSERT_NE(connection, nullptr);
    ASSERT_DOUBLE_EQ(connection->storedWeight(), c.weight);
    // Condemning the younger end marks the connection and leaves it reachable from the live one.
    if (c.willRemove) CondemnNodeForTesting(*mView, 1);

    const VGRGBAImage image = frame();
    for (int x : {30, 50, 70}) {
      EXPECT_TRUE(Near(At(image, x, 30), c.centre)) << "x " << x;
      for (int d = 1; d <= c.fullHalfWidth; ++d) {
        EXPECT_TRUE(Near(At(image, x, 30 + d), c.centre)) << "x " << x << " above by " << d;
        EXPECT_TRUE(Near(At(image, x, 30 - d), c.centre)) << "x " << x << " below by " << d;
      }
      const int edge = c.fullHalfWidth + 1;
      EXPECT_TRUE(Near(At(image, x, 30 + edge), c.edge, 3)) << "x " << x << " upper edge";
      EXPECT_TRUE(Near(At(image, x, 30 - edge), c.edge, 3)) << "x " << x << " lower edge";
      EXPECT_TRUE(IsBlack(At(image, x, 30 + edge + 1))) << "x " << x << " beyond the upper edge";
      EXPECT_TRUE(IsBlack(At(image, x, 30 - edge - 1))) << "x " << x << " beyond the lower edge";
    }
  }
}

TEST_F(SceneTest, AnUnroutedPackageSitsOnTopOfItsSourceNode) {
  mView->generateNodeAtPoint(VGPoint{50, 30});
  auto package = makePackage(Access::nodes(*mView).front());
  const RGB colour = ColourOf(*package);
  const VGRGBAImage image = frame();
  const Region marker = Find(image, [&](RGB c) { return Near(c, colour, 1); });
  EXPECT_EQ(marker.count, 16) << "a 4 by 4 square";
  EXPECT_DOUBLE_EQ(marker.x, 50.0);
  EXPECT_DOUBLE_EQ(marker.y, 30.0);
  EXPECT_TRUE(Near(At(image, 47, 27), kWhite, 0)) << "the node's corner shows around it";
}

TEST_F(SceneTest, APackageOnAConnectionIsDrawnAtItsProportionInItsDirection) {
  // The ends are not in the view, so only the package is drawn.
  auto node1 = LooseNode(VGPoint{10, 30});
  auto node2 = LooseNode(VGPoint{90, 50});
  VeinGlowConnection connection(node1.get(), node2.get());
  ASSERT_EQ(connection.node1(), node1.get());
  struct Case {
    bool forward;
    float proportion;
    double x, y;
  };
  const Case cases[] = {
      {false, 0.25f, 70.0, 45.0},  // a quarter of the way from node2 towards node1
      {true, 0.25f, 30.0, 35.0},
      {true, 0.0f, 10.0, 30.0},
      {false, 0.0f, 90.0, 50.0},
  };
  auto package = makePackage(node1);
  const RGB colour = ColourOf(*package);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.forward ? "forward" : "backward") << " at " << c.proportion);
    package->setConnection(&connection, c.forward);
    package->setProportionForTesting(c.proportion);
    const VGRGBAImage image = frame();
    const Region marker = Find(image, [&](RGB px) { return Near(px, colour, 1); });
    EXPECT_EQ(marker.count, 16);
    EXPECT_DOUBLE_EQ(marker.x, c.x);
    EXPECT_DOUBLE_EQ(marker.y, c.y);
  }
  package->setConnection(nullptr, false);
}

TEST_F(SceneTest, ThePackageOfDeathIsARedTrianglePointingUp) {
  auto source = LooseNode(VGPoint{50, 30});
  auto package = makePackage(source);
  package->setPackageOfDeath();
  const VGRGBAImage image = frame();

  // Fill and outline are the same red: nothing of another hue, nothing beyond the corners.
  const Region anything = Find(image, [](RGB c) { return !IsBlack(c); });
  EXPECT_EQ(Find(image, [](RGB c) { return !IsBlack(c) && (c.g != 0 || c.b != 0); }).count, 0);
  const Region red = Find(image, [](RGB c) { return c.r == 255; });
  EXPECT_GT(red.count, 20);
  EXPECT_LT(red.count, 40) << "about half of an 8 by 8 square";
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      if (IsBlack(At(image, x, y))) continue;
      EXPECT_TRUE(x >= 45 && x <= 54 && y >= 25 && y <= 34) << "lit at " << x << ", " << y;
    }
  }
  EXPECT_GT(anything.count, 0);
  // Wide at the bottom, a point at the top, centred on the source.
  EXPECT_TRUE(Near(At(image, 47, 26), RGB{255, 0, 0}, 0));
  EXPECT_TRUE(Near(At(image, 52, 26), RGB{255, 0, 0}, 0));
  EXPECT_TRUE(Near(At(image, 49, 32), RGB{255, 0, 0}, 90));
  EXPECT_TRUE(IsBlack(At(image, 46, 33)));
  EXPECT_TRUE(IsBlack(At(image, 53, 33)));
  EXPECT_NEAR(red.x, 50.0, 0.01);
  EXPECT_LT(red.y, 30.0) << "the mass of a triangle pointing up lies below its centre";
}

// Packages are drawn last, on top of the connections and nodes beneath them.
TEST_F(SceneTest, PackagesLieOnTopOfConnections) {
  VeinGlowConnection* connection = nullptr;
  auto package = packageOnALine(145, 0.5f, connection);
  ASSERT_NE(connection, nullptr);
  const VGRGBAImage image = frame();
  EXPECT_TRUE(Near(At(image, 50, 30), ColourOf(*package), 1));
  EXPECT_TRUE(Near(At(image, 40, 30), kWhite, 0));
  package->setConnection(nullptr, false);
}

// Pixels whose channels differ by more than a step: the software renderer's threads may leave a
// smoothed edge a step apart between two draws of the same frame.
int PixelsApart(const VGRGBAImage& a, const VGRGBAImage& b) {
  int apart = 0;
  for (size_t i = 0; i < a.rgba.size(); i += 4) {
    for (size_t k = 0; k < 3; ++k) {
      if (std::abs(a.rgba[i + k] - b.rgba[i + k]) > 1) {
        ++apart;
        break;
      }
    }
  }
  return apart;
}

// A frame is copied from the network and may be drawn later, while the network goes on changing
// (the offscreen run draws each frame during the next frame's ticks): the copy draws the network
// as it was when it was copied.
TEST_F(SceneTest, ACopiedFrameDrawsTheNetworkAsItWasWhenCopied) {
  VeinGlowConnection* connection = nullptr;
  auto package = packageOnALine(73, 0.25f, connection);
  ASSERT_NE(connection, nullptr);
  const VGRGBAImage then = frame();
  VGSceneFrame copy;
  mView->recordFrame(copy);

  // The package travels on, the line widens, a node joins and another is condemned.
  package->setProportionForTesting(0.75f);
  for (int i = 0; i < 72; ++i) connection->incrementWeight();
  mView->generateNodeAtPoint(VGPoint{50, 50});
  CondemnNodeForTesting(*mView, 1);
  const VGRGBAImage now = frame();
  ASSERT_GT(PixelsApart(then, now), 200) << "the network has changed";

  mView->drawFrame(copy);
  VGRGBAImage drawn;
  ASSERT_TRUE(mHost.readFrame(*mView, drawn));
  EXPECT_EQ(PixelsApart(then, drawn), 0);
  package->setConnection(nullptr, false);
}

// GL counts line widths in pixels, the view everything else in view units: on a surface of two
// pixels a unit (a HiDPI output) the frame is the scale-1 frame drawn twice as fine, lines two
// pixels wide where they were one. How much of a pixel column a horizontal line covers, in pixels,
// is its width times its opacity.
TEST_F(SceneTest, LinesKeepTheirWidthInViewUnitsAtEveryScale) {
  struct Case {
    int weight;
    double widthInUnits;
    double opacity;
  };
  const Case cases[] = {{13, 1.0, 0.5}, {25, 1.0, 1.0}, {73, 3.0, 1.0}, {145, 6.0, 1.0}};
  for (double scale : {1.0, 2.0}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << "weight " << c.weight << " at scale " << scale);
      ASSERT_NE(viewWithOneLine(c.weight, scale), nullptr);
      mView->drawRect(mView->bounds());
      VGRGBAImage image;
      ASSERT_TRUE(mHost.readFrame(*mView, image));
      ASSERT_EQ(image.width, static_cast<int>(kWidth * scale));
      ASSERT_EQ(image.height, static_cast<int>(kHeight * scale));
      for (int x : {30, 50, 70}) {
        const int column = static_cast<int>(x * scale);
        double covered = 0.0;
        for (int y = 0; y < image.height; ++y) covered += At(image, column, y).g / 255.0;
        EXPECT_NEAR(covered, c.widthInUnits * c.opacity * scale, 0.1 * scale) << "x " << x;
      }
    }
  }
}

// A host that refuses contexts as often as told, then hands out offscreen ones.
class RefusingHost : public VGOffscreenHost {
 public:
  int refusals = 0;
  std::unique_ptr<VGGLContext> makeGLContext(ScreenSaverView& view) override {
    std::unique_ptr<VGGLContext> context = VGOffscreenHost::makeGLContext(view);
    if (refusals > 0) {
      --refusals;
      return nullptr;
    }
    return context;
  }
};

// A context that cannot be made current.
class StuckContext : public VGGLContext {
 public:
  bool makeCurrentContext() override { return false; }
  void flushBuffer() override { ++flushes; }
  int flushes = 0;
};

TEST_F(SceneTest, WithoutAContextNothingIsDrawnAndTheNextDrawAsksAgain) {
  RefusingHost host;
  host.refusals = 2;
  mView->setHost(&host);
  mView->generateNodeAtPoint(VGPoint{20, 30});
  mView->drawRect(mView->bounds());
  EXPECT_FALSE(mView->hasGLContext());
  mView->drawRect(mView->bounds());
  EXPECT_FALSE(mView->hasGLContext());
  EXPECT_EQ(host.contextRequestCount(), 2);

  mView->drawRect(mView->bounds());
  EXPECT_TRUE(mView->hasGLContext());
  EXPECT_EQ(host.contextRequestCount(), 3);
  VGRGBAImage image;
  ASSERT_TRUE(host.readFrame(*mView, image));
  EXPECT_TRUE(Near(At(image, 20, 30), kWhite, 0));

  // The context is kept: later draws ask for no other.
  mView->drawRect(mView->bounds());
  EXPECT_EQ(host.contextRequestCount(), 3);
}

TEST_F(SceneTest, AViewWithoutAHostDrawsNothing) {
  mView->setHost(nullptr);
  mView->generateNodeAtPoint(VGPoint{20, 30});
  mView->drawRect(mView->bounds());
  EXPECT_FALSE(mView->hasGLContext());
}

TEST_F(SceneTest, AContextThatCannotBeMadeCurrentIsDroppedAndAskedForAgain) {
  class StuckHost : public VGOffscreenHost {
   public:
    int requests = 0;
    std::unique_ptr<VGGLContext> makeGLContext(ScreenSaverView&) override {
      ++requests;
      return std::make_unique<StuckContext>();
    }
  } host;
  mView->setHost(&host);
  mView->drawRect(mView->bounds());
  mView->drawRect(mView->bounds());
  EXPECT_FALSE(mView->hasGLContext());
  EXPECT_EQ(host.requests, 2);
}

TEST_F(SceneTest, AFrameLeavesNoContextCurrent) {
  mView->generateNodeAtPoint(VGPoint{20, 30});
  frame();
  GLint viewport[4] = {-1, -1, -1, -1};
  // With no context current, GL calls do nothing at all.
  glGetIntegerv(GL_VIEWPORT, viewport);
  EXPECT_EQ(viewport[2], -1);
}

// The rules of a connection's line, read from GL state after a frame of that line alone is drawn:
// what it sets, or that the connection gives no line at all.
TEST(ConnectionSceneLine, WidthAndOpacityFollowTheWeight) {
  auto context = VGOffscreenGLContext::make(8, 8);
  ASSERT_NE(context, nullptr);
  ASSERT_TRUE(context->makeCurrentContext());
  auto node1 = LooseNode(VGPoint{1, 1});
  auto node2 = LooseNode(VGPoint{7, 7});
  struct Case {
    const char* name;
    int increments;
    int relaxations;  // each takes (w - 1) * 0.99 + 1
    bool willRemove;
    bool drawn;
    float width;
  };
  const Case cases[] = {
      {"weight 1", 0, 0, false, false, 0},
      // 1 + 0.99^235 is just above 1 + 24/255, 1 + 0.99^236 just below.
      {"just above the threshold", 1, 235, false, true, 1},
      {"just below the threshold", 1, 236, false, false, 0},
      {"weight 13", 12, 0, false, true, 1},
      {"weight 24", 23, 0, false, true, 1},
      {"weight 25", 24, 0, false, true, 1},
      {"weight 73", 72, 0, false, true, 3},
      {"weight 145", 144, 0, false, true, 6},
      {"weight 1000", 999, 0, false, true, 6},
      {"weight 13, will remove", 12, 0, true, true, 1},
      {"weight 1, will remove", 0, 0, true, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VeinGlowConnection connection(node1.get(), node2.get());
    for (int i = 0; i < c.increments; ++i) connection.incrementWeight();
    for (int i = 0; i < c.relaxations; ++i) connection.decrementWeight();
    if (c.willRemove) connection.setWillRemove();
    const double w = (connection.storedWeight() - 1.0) / 24.0;

    VGSceneFrame frame;
    VGSceneLine line{};
    EXPECT_EQ(connection.isDrawn(), c.drawn);
    EXPECT_EQ(connection.sceneLine(1.0, line), c.drawn);
    if (!c.drawn) continue;
    frame.lines.push_back(line);
    // A sentinel that no connection sets.
    glLineWidth(9.0f);
    DrawSceneFrame(frame);
    ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    GLfloat width = 0.0f;
    GLfloat colour[4] = {};
    glGetFloatv(GL_LINE_WIDTH, &width);
    glGetFloatv(GL_CURRENT_COLOR, colour);
    EXPECT_FLOAT_EQ(width, c.width);
    EXPECT_EQ(colour[0], 1.0f);
    EXPECT_EQ(colour[1], c.willRemove ? 0.0f : 1.0f);
    EXPECT_EQ(colour[2], c.willRemove ? 0.0f : 1.0f);
    EXPECT_FLOAT_EQ(colour[3], w < 1.0 ? static_cast<float>(w) : 1.0f);
  }
  VGGLContext::clearCurrentContext();
}

// A package's outline is half a view unit wide: half a pixel at scale 1, a pixel at scale 2. (A
// software rasteriser draws no smooth line under a pixel wide, so this is read from GL's state.)
TEST(PackageSceneMarker, TheOutlineIsHalfAUnitWideAtEveryScale) {
  auto context = VGOffscreenGLContext::make(8, 8);
  ASSERT_NE(context, nullptr);
  ASSERT_TRUE(context->makeCurrentContext());
  auto source = LooseNode(VGPoint{4, 4});
  for (bool death : {false, true}) {
    VeinGlowPackage package(source, nullptr, 0);
    if (death) package.setPackageOfDeath();
    for (double scale : {1.0, 1.5, 2.0, 3.0}) {
      SCOPED_TRACE(::testing::Message() << (death ? "the package of death" : "a package") << " at scale " << scale);
      VGSceneFrame frame;
      frame.markers.emplace_back();
      ASSERT_TRUE(package.sceneMarker(scale, frame.markers.back()));
      glLineWidth(9.0f);
      DrawSceneFrame(frame);
      ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
      GLfloat width = 0.0f;
      glGetFloatv(GL_LINE_WIDTH, &width);
      EXPECT_FLOAT_EQ(width, static_cast<float>(0.5 * scale));
    }
  }
  VGGLContext::clearCurrentContext();
}

}  // namespace

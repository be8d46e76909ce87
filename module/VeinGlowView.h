// VeinGlowView: the one object the engine knows. It owns the network (nodes, connections,
// packages and the tick's operations, in simulation/VeinGlowNetwork), its routing workers with
// their work queue (routing/RoutingWorkers), the step timer, the GL context and the configuration
// sheet. Its operations under their own names call the network's; the view's own are defined in
//   module/ViewLifecycle.cpp     initWithFrame, startAnimation, stopAnimation, animateOneFrame, destruction,
//                                _stepWhenDue
//   module/ViewDrawing.cpp       setupGL, recordFrame, drawFrame, drawRect (the scene itself is
//                                render/'s)
//   module/ViewSettings.cpp      setDefaultValues ... configurationAbout
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "module/TickPacer.h"
#include "platform/Geometry.h"
#include "platform/ScreenSaverView.h"
#include "routing/RoutingOptions.h"
#include "routing/RoutingWorkers.h"
#include "simulation/VeinGlowNetwork.h"

class VGGLContext;
class VGRepeatingTimer;
class VeinGlowSafeQueue;
class VeinGlowConfigurationWindow;
class VeinGlowObjectController;
class VeinGlowTextField;
class VeinGlowControl;
class VeinGlowViewTestAccess;
struct VGSceneFrame;

class VeinGlowView : public ScreenSaverView, public std::enable_shared_from_this<VeinGlowView> {
 public:
  // initWithFrame:isPreview: gives none when the base refuses the frame.
  static std::shared_ptr<VeinGlowView> initWithFrame(const VGRect& frame, bool isPreview);
  ~VeinGlowView() override;

  // Lifecycle, as the engine drives it.
  void startAnimation() override;
  void stopAnimation() override;
  void animateOneFrame() override;
  bool isOpaque() const override { return true; }
  // At most this many ticks a second from the step timer and the per-frame call together, from
  // the next startAnimation on; 0: as fast as the main loop allows. loadFromUserDefaults sets it
  // from the setting tickRate.
  void setMaximumTickRate(double ticksPerSecond) { mTickPacer = VeinGlowTickPacer(ticksPerSecond); }
  double maximumTickRate() const { return mTickPacer.rate(); }

  // Drawing. drawRect copies the frame from the network and draws it; the two halves apart let a
  // frame be drawn while the network goes on changing: recordFrame on the thread that ticks,
  // drawFrame, with the GL context, on any one thread at a time.
  void setupGL();
  void drawRect(const VGRect& rect) override;
  void recordFrame(VGSceneFrame& frame) const;
  void drawFrame(const VGSceneFrame& frame);

  // The graph.
  void generateNodes() { mNetwork.generateNodes(); }
  void generateNode() { mNetwork.generateNode(); }
  void generateNodeAtPoint(VGPoint point) { mNetwork.generateNodeAtPoint(point); }
  void makeConnectionsPerformSelector(void (VeinGlowConnection::*op)()) { mNetwork.makeConnectionsPerformSelector(op); }
  void makeConnectionsPerformSelector(void (VeinGlowConnection::*op)() const) {
    mNetwork.makeConnectionsPerformSelector(op);
  }

  // The tick, whose routing pass the view's workers run.
  void step() { mNetwork.step(mRoutingWorkers); }
  void decayStats() { mNetwork.decayStats(); }
  void degradeConnections() { mNetwork.degradeConnections(); }

  // Traffic.
  void generatePackages() { mNetwork.generatePackages(); }
  std::shared_ptr<VeinGlowPackage> generatePackageIsDeath(bool isDeath) {
    return mNetwork.generatePackageIsDeath(isDeath);
  }
  void stepPackages() { mNetwork.stepPackages(mRoutingWorkers); }
  void forgetCostsOfOtherCurves() { mNetwork.forgetCostsOfOtherCurves(); }

  // Turnover and the package of death.
  void destroyNodes() { mNetwork.destroyNodes(); }
  void createNodes() { mNetwork.createNodes(); }
  bool shouldDestroyNode() { return mNetwork.shouldDestroyNode(); }
  void randomAddNodeToDestroyList() { mNetwork.randomAddNodeToDestroyList(); }
  void addNodeToDestroyList(VeinGlowNode* node) { mNetwork.addNodeToDestroyList(node); }
  void redirectPackage(VeinGlowPackage* package, VeinGlowNode* awayFromNode) {
    mNetwork.redirectPackage(package, awayFromNode);
  }
  void scanNodeDestroyList() { mNetwork.scanNodeDestroyList(); }
  void adjustPackageOfDeathSpeed() { mNetwork.adjustPackageOfDeathSpeed(); }

  // Routing from the calling thread, with a scratch of the call's own (the workers keep theirs).
  VeinGlowConnection* searchConnectionFrom(VeinGlowNode* from, VeinGlowNode* to);
  std::string printNodes();

  // Settings and the configuration sheet.
  void setDefaultValues();
  void loadFromUserDefaults();
  bool hasConfigureSheet() const { return true; }
  VeinGlowConfigurationWindow* configureSheet();
  void loadConfigurationNib();
  void configurationOK(VeinGlowControl* sender);
  void configurationCancel(VeinGlowControl* sender);
  void configurationHelp(VeinGlowControl* sender);
  void configurationAbout(VeinGlowControl* sender);

  // Read-only views of the network, for the engine's meter, the drawing and tests.
  const VeinGlowNetwork& network() const { return mNetwork; }
  const VeinGlowNodeList& nodes() const { return mNetwork.nodes(); }
  const VeinGlowNodeList& destroyNodesList() const { return mNetwork.destroyNodesList(); }
  const VeinGlowNodeConnectionMap& nodeConnectionDict() const { return mNetwork.nodeConnectionDict(); }
  const VeinGlowPackageSet& packages() const { return mNetwork.packages(); }
  const std::shared_ptr<VeinGlowPackage>& packageOfDeath() const { return mNetwork.packageOfDeath(); }
  int32_t numRoutingThreads() const { return mNumRoutingThreads; }
  int32_t optimalNodeCount() const { return mNetwork.optimalNodeCount(); }
  bool createDestroyNodes() const { return mNetwork.createDestroyNodes(); }
  bool hasPackageOfDeath() const { return mNetwork.hasPackageOfDeath(); }
  uint32_t stepCount() const { return mNetwork.stepCount(); }
  double packageSteps() const { return mNetwork.packageSteps(); }
  double deliveredPackages() const { return mNetwork.deliveredPackages(); }
  bool hasGLContext() const { return mGLContext != nullptr; }
  VeinGlowSafeQueue* packagesToRoute() const { return mRoutingWorkers.packagesToRoute(); }

 private:
  VeinGlowView(const VGRect& frame, bool isPreview);
  // Start steps 5 and 6: makes mPackagesToRoute (which starts its watchdog), then starts
  // mNumRoutingThreads detached workers.
  void startRoutingThreads();
  // Stop steps 6 to 10: one stop marker per worker, waitForCompletion, terminate, drop the queue,
  // NodeThreadIDCleanup. Does nothing but the cleanup when there is no queue.
  void stopRoutingThreads();
  // The step timer's tick: runs it when the tick rate allows.
  void _stepWhenDue();
  // Help and About: opens help/<name>.html; the sheet says when it cannot, naming the button.
  void _openHelpPage(const std::string& name, const std::string& title, const char* operation);

  std::unique_ptr<VGGLContext> mGLContext;
  VeinGlowNetwork mNetwork;
  std::unique_ptr<VGRepeatingTimer> mStepTimer;
  VeinGlowTickPacer mTickPacer;
  int32_t mNumRoutingThreads = 0;
  // Declared after the network, whose nodes the workers' thread numbers are kept for.
  RoutingWorkers mRoutingWorkers{mNetwork};
  // Test seams, set only by tests while the workers are stopped.
  RoutingOptions mRoutingOptions;
  std::unique_ptr<VeinGlowConfigurationWindow> mConfigurationWindow;
  std::unique_ptr<VeinGlowObjectController> mConfigurationObjectController;
  VeinGlowTextField* mVersionField = nullptr;

  friend class VeinGlowViewTestAccess;
};

// VeinGlowView: the one object the engine knows. It owns the network (nodes, connections,
// packages), the step timer, the routing work queue and its workers, the GL context and the
// configuration sheet. Its operations are defined in the folder of their subsystem:
//   simulation/ViewGraph.cpp     generateNodes, generateNode, generateNodeAtPoint, makeConnectionsPerformSelector
//   simulation/ViewTick.cpp      step, decayStats, degradeConnections
//   simulation/ViewTraffic.cpp   generatePackages, generatePackageIsDeath, stepPackages
//   simulation/ViewTurnover.cpp  createNodes, destroyNodes, ... adjustPackageOfDeathSpeed
//   routing/ViewSearch.cpp       searchConnectionFrom, printNodes
//   routing/ViewWorkers.cpp      routingThread and starting the workers
//   render/ViewDrawing.cpp       setupGL, drawRect
//   module/ViewLifecycle.cpp     initWithFrame, startAnimation, stopAnimation, animateOneFrame, destruction,
//                                _stepWhenDue
//   module/ViewSettings.cpp      setDefaultValues ... configurationAbout
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/Geometry.h"
#include "module/TickPacer.h"
#include "platform/ScreenSaverView.h"
#include "simulation/NodeIndexTable.h"
#include "simulation/VeinGlowConnection.h"
#include "simulation/VeinGlowNode.h"
#include "simulation/VeinGlowPackage.h"
#include "simulation/VeinGlowPackageSet.h"

class VGGLContext;
class VGRepeatingTimer;
class VeinGlowSafeQueue;
class VeinGlowConfigurationWindow;
class VeinGlowObjectController;
class VeinGlowTextField;
class VeinGlowControl;
class VeinGlowViewTestAccess;

using VeinGlowNodeList = std::vector<std::shared_ptr<VeinGlowNode>>;
using VeinGlowConnectionList = std::vector<VeinGlowConnectionRef>;
using VeinGlowNodeConnectionMap =
    std::unordered_map<std::shared_ptr<VeinGlowNode>, VeinGlowConnectionList, VeinGlowNodeHash, VeinGlowNodeEqual>;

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
  // the next startAnimation on; 0 (the default): as fast as the main loop allows.
  void setMaximumTickRate(double ticksPerSecond) { mTickPacer = VeinGlowTickPacer(ticksPerSecond); }
  double maximumTickRate() const { return mTickPacer.rate(); }

  // Drawing.
  void setupGL();
  void drawRect(const VGRect& rect) override;

  // The graph.
  void generateNodes();
  void generateNode();
  void generateNodeAtPoint(VGPoint point);
  void makeConnectionsPerformSelector(void (VeinGlowConnection::*op)());
  void makeConnectionsPerformSelector(void (VeinGlowConnection::*op)() const);

  // The tick.
  void step();
  void decayStats();
  void degradeConnections();

  // Traffic.
  void generatePackages();
  std::shared_ptr<VeinGlowPackage> generatePackageIsDeath(bool isDeath);
  void stepPackages();
  void forgetCostsOfOtherCurves();

  // Turnover and the package of death.
  void destroyNodes();
  void createNodes();
  bool shouldDestroyNode();
  void randomAddNodeToDestroyList();
  void addNodeToDestroyList(VeinGlowNode* node);
  void redirectPackage(VeinGlowPackage* package, VeinGlowNode* awayFromNode);
  void scanNodeDestroyList();
  void adjustPackageOfDeathSpeed();

  // Routing.
  VeinGlowConnection* searchConnectionFrom(VeinGlowNode* from, VeinGlowNode* to);
  std::string printNodes();
  void routingThread();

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

  // Read-only views of the network, for the engine's meter and for tests.
  const VeinGlowNodeList& nodes() const { return mNodes; }
  const VeinGlowNodeList& destroyNodesList() const { return mDestroyNodes; }
  const VeinGlowNodeConnectionMap& nodeConnectionDict() const { return mNodeConnectionDict; }
  const VeinGlowPackageSet& packages() const { return mPackages; }
  const std::shared_ptr<VeinGlowPackage>& packageOfDeath() const { return mPackageOfDeath; }
  int32_t numRoutingThreads() const { return mNumRoutingThreads; }
  int32_t optimalNodeCount() const { return mOptimalNodeCount; }
  bool createDestroyNodes() const { return mCreateDestroyNodes; }
  bool hasPackageOfDeath() const { return mHasPackageOfDeath; }
  uint32_t stepCount() const { return mStep; }
  double packageSteps() const { return mPackageSteps; }
  double deliveredPackages() const { return mDeliveredPackages; }
  bool hasGLContext() const { return mGLContext != nullptr; }
  VeinGlowSafeQueue* packagesToRoute() const { return mPackagesToRoute.get(); }

 private:
  VeinGlowView(const VGRect& frame, bool isPreview);
  // Start steps 5 and 6: makes mPackagesToRoute (which starts its watchdog), then starts
  // mNumRoutingThreads detached workers.
  void startRoutingThreads();
  // Stop steps 6 to 10: one stop marker per worker, waitForCompletion, terminate, drop the queue,
  // NodeThreadIDCleanup. Does nothing but the cleanup when there is no queue.
  void stopRoutingThreads();
  // Sets every node's routing adjacency from its entry in the map. Graph changes keep it in step
  // themselves; this is for a map edited by hand.
  void _rebuildRoutingAdjacency();
  // The step timer's tick: runs it when the tick rate allows.
  void _stepWhenDue();
  // The search proper, over the slots of the calling thread, numbered `slot`.
  VeinGlowConnection* _searchConnectionFrom(VeinGlowNode* from, VeinGlowNode* to, int32_t slot);

  // Test seam, reached only through VeinGlowViewTestAccess: when set, every search of every view
  // reports, on the searching thread and before its result is used, its source, destination,
  // the thread's slot number and the result. Set and cleared only while no routing pass runs.
  using SearchObserver = void (*)(VeinGlowView& view, VeinGlowNode* from, VeinGlowNode* to, int32_t slot,
                                  VeinGlowConnection* result);
  static SearchObserver gSearchObserver;
  // Test seam, reached only through VeinGlowViewTestAccess: searches relax with the plain loop
  // even where the processor has wider instructions, so that tests cover what other machines run.
  static bool gPlainRelaxation;

  // The connections that makeConnectionsPerformSelector visits (older end live) whose weight is
  // not 1.0, in no particular order: the only ones the decay changes and the drawing shows. With
  // `decayingOnly`, without those whose weight the decay leaves as it is.
  std::vector<VeinGlowConnection*> _busyVisitedConnections(bool decayingOnly = false) const;
  // Changes c's weight or flag through `change` and brings the cost copies of its ends that were
  // valid up to date in place (see ViewGraph.cpp).
  template <typename Change>
  void _changeKeepingCostCopies(VeinGlowConnection& c, Change&& change);
  void _refreshCostCopies(VeinGlowConnection& c, bool atNode1, bool atNode2);
  // Puts connections in the order in which makeConnectionsPerformSelector visits them.
  static void _sortInVisitOrder(std::vector<VeinGlowConnection*>& connections);

  std::unique_ptr<VGGLContext> mGLContext;
  VeinGlowNodeList mNodes;
  VeinGlowNodeList mDestroyNodes;
  VeinGlowNodeConnectionMap mNodeConnectionDict;
  // Numbers the nodes in the map for their routing adjacencies; derived, like those.
  NodeIndexTable mNodeIndex;
  VeinGlowPackageSet mPackages;
  std::unique_ptr<VGRepeatingTimer> mStepTimer;
  VeinGlowTickPacer mTickPacer;
  int32_t mNumRoutingThreads = 0;
  std::unique_ptr<VeinGlowSafeQueue> mPackagesToRoute;
  std::shared_ptr<VeinGlowPackage> mPackageOfDeath;
  int32_t mOptimalNodeCount = 0;
  bool mCreateDestroyNodes = false;
  bool mHasPackageOfDeath = false;
  uint32_t mStep = 0;
  // While generateNodes builds the network at start.
  bool mBuildingNetwork = false;
  // Test seam, set by VeinGlowViewTestAccess when it hands out the map for editing: an array may
  // then be out of step with its node's cost row, which the search checks before using the row.
  bool mMapEditedByHand = false;
  double mPackageSteps = 0.0;
  double mDeliveredPackages = 0.0;
  // The count of curve changes that this network's cached costs follow.
  uint32_t mCurveChangesSeen = 0;
  std::unique_ptr<VeinGlowConfigurationWindow> mConfigurationWindow;
  std::unique_ptr<VeinGlowObjectController> mConfigurationObjectController;
  VeinGlowTextField* mVersionField = nullptr;

  friend class VeinGlowViewTestAccess;
};

template <typename Change>
void VeinGlowView::_changeKeepingCostCopies(VeinGlowConnection& c, Change&& change) {
  VeinGlowNode* const ends[2] = {c.node1(), c.node2()};
  const bool wereValid[2] = {ends[0]->costCopiesValid(), ends[1]->costCopiesValid()};
  change();
  const bool lost[2] = {wereValid[0] && !ends[0]->costCopiesValid(), wereValid[1] && !ends[1]->costCopiesValid()};
  if (lost[0] || lost[1]) _refreshCostCopies(c, lost[0], lost[1]);
}

// The network of one view: its nodes, their node–connection map, the packages, the busy table and
// the cost rows, and the operations of the tick that change them. All of a view's simulation state
// lives here, so several views in one process share nothing but the curve selections. Everything
// runs on the main thread, and changes the network only while no route search runs.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/Geometry.h"
#include "simulation/ConnectionStore.h"
#include "simulation/CostRows.h"
#include "simulation/VeinGlowConnection.h"
#include "simulation/VeinGlowNode.h"
#include "simulation/VeinGlowPackage.h"
#include "simulation/VeinGlowPackageSet.h"

class VeinGlowPackageRouter;
class VeinGlowNetworkTestAccess;

using VeinGlowNodeList = std::vector<std::shared_ptr<VeinGlowNode>>;
using VeinGlowConnectionList = std::vector<VeinGlowConnectionRef>;
using VeinGlowNodeConnectionMap =
    std::unordered_map<std::shared_ptr<VeinGlowNode>, VeinGlowConnectionList, VeinGlowNodeHash, VeinGlowNodeEqual>;

class VeinGlowNetwork {
 public:
  VeinGlowNetwork() = default;
  ~VeinGlowNetwork();
  VeinGlowNetwork(const VeinGlowNetwork&) = delete;
  VeinGlowNetwork& operator=(const VeinGlowNetwork&) = delete;

  // The settings a network is built with.
  void setBounds(const VGRect& bounds) { mBounds = bounds; }
  void setOptimalNodeCount(int32_t count) { mOptimalNodeCount = count; }
  void setCreateDestroyNodes(bool on) { mCreateDestroyNodes = on; }
  void setHasPackageOfDeath(bool on) { mHasPackageOfDeath = on; }

  // Building and emptying.
  // The network about to be built takes its costs under the curves in force now.
  void followCurrentCurves();
  void generateNodes();
  void generateNode();
  void generateNodeAtPoint(VGPoint point);
  // Every container empty and every counter 0.
  void clear();

  // Changes one connection of the network through `change`, one of the connection's weight or
  // flag operations, and brings the cost rows of its ends along: the operations of the network
  // change connections this way.
  void changeConnection(VeinGlowConnection& connection, void (VeinGlowConnection::*change)());
  // Visits each connection once, through its older end, if that end is live.
  void makeConnectionsPerformSelector(void (VeinGlowConnection::*op)());
  void makeConnectionsPerformSelector(void (VeinGlowConnection::*op)() const);

  // The tick, its routing pass through `router`.
  void step(VeinGlowPackageRouter& router);
  void decayStats();
  void degradeConnections();

  // Traffic.
  void generatePackages();
  std::shared_ptr<VeinGlowPackage> generatePackageIsDeath(bool isDeath);
  void stepPackages(VeinGlowPackageRouter& router);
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
  // Start: the package of death, when turnover and the package of death are both on.
  void generatePackageOfDeath();

  // What the drawing, the route search, the engine's meter and tests read.
  const VGRect& bounds() const { return mBounds; }
  const VeinGlowNodeList& nodes() const { return mNodes; }
  const VeinGlowNodeList& destroyNodesList() const { return mDestroyNodes; }
  const VeinGlowNodeConnectionMap& nodeConnectionDict() const { return mNodeConnectionDict; }
  const VeinGlowPackageSet& packages() const { return mPackages; }
  const std::shared_ptr<VeinGlowPackage>& packageOfDeath() const { return mPackageOfDeath; }
  const VeinGlowBusyConnections& busyConnections() const { return mConnectionStore.busy; }
  const CostRows& costRows() const { return mCostRows; }
  int32_t optimalNodeCount() const { return mOptimalNodeCount; }
  bool createDestroyNodes() const { return mCreateDestroyNodes; }
  bool hasPackageOfDeath() const { return mHasPackageOfDeath; }
  uint32_t stepCount() const { return mStep; }
  double packageSteps() const { return mPackageSteps; }
  double deliveredPackages() const { return mDeliveredPackages; }

  // The connections that makeConnectionsPerformSelector visits whose weight is not 1.0, in no
  // particular order: the only ones the decay changes and the drawing shows. With `decayingOnly`,
  // without those whose weight the decay leaves as it is.
  std::vector<VeinGlowConnection*> busyVisitedConnections(bool decayingOnly = false) const;
  // Puts connections in the order in which makeConnectionsPerformSelector visits them.
  static void sortInVisitOrder(std::vector<VeinGlowConnection*>& connections);

 private:
  // Declared first, so that it outlives the connections of the map, which go back to it.
  ConnectionStore mConnectionStore;
  VGRect mBounds{};
  VeinGlowNodeList mNodes;
  VeinGlowNodeList mDestroyNodes;
  VeinGlowNodeConnectionMap mNodeConnectionDict;
  CostRows mCostRows;
  VeinGlowPackageSet mPackages;
  std::shared_ptr<VeinGlowPackage> mPackageOfDeath;
  int32_t mOptimalNodeCount = 0;
  bool mCreateDestroyNodes = false;
  bool mHasPackageOfDeath = false;
  uint32_t mStep = 0;
  // While generateNodes builds the network at start.
  bool mBuildingNetwork = false;
  double mPackageSteps = 0.0;
  double mDeliveredPackages = 0.0;
  // The count of curve changes that this network's cached costs follow.
  uint32_t mCurveChangesSeen = 0;

  friend class VeinGlowNetworkTestAccess;
};

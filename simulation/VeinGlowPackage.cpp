#include "simulation/VeinGlowPackage.h"

#include <utility>

#include "simulation/RandomInt.h"
#include "simulation/VeinGlowConnection.h"
#include "simulation/VeinGlowNode.h"

VeinGlowPackage::VeinGlowPackage(std::shared_ptr<VeinGlowNode> source, VeinGlowNode* destination,
                                 uint32_t startStep)
    : mSource(std::move(source)), mDestination(destination), mStartStep(startStep) {
  // Drawn one after another, in this order, so that a seeded run repeats.
  mR = static_cast<float>(RandomFraction());
  mG = static_cast<float>(RandomFraction());
  mB = static_cast<float>(RandomFraction());
  mSpeed = static_cast<float>(RandomFraction() * 1.5 + 0.5);
}

VeinGlowNode* VeinGlowPackage::curConnectionDestination() const {
  if (mCurConnection == nullptr) return nullptr;
  return mForward ? mCurConnection->node2() : mCurConnection->node1();
}

VeinGlowNode* VeinGlowPackage::curNode() const {
  if (mProportion < 1.0f) return nullptr;  // in transit
  VeinGlowNode* node = curConnectionDestination();
  return node != nullptr ? node : mSource.get();
}

void VeinGlowPackage::step() {
  if (!(mProportion < 1.0f)) return;  // stands on a node and waits for routing
  float length = mCurConnection != nullptr ? mCurConnection->length() : 0.0f;
  if (length > 0.0f) {
    double advance = static_cast<double>(mSpeed) * mCurConnection->weight() / static_cast<double>(length);
    mProportion = static_cast<float>(static_cast<double>(mProportion) + advance);
    if (!(mProportion < 1.0f)) mProportion = 1.0f;
  } else {
    // No connection, ends at the same point, or a length that is not a number: arrive at once.
    mProportion = 1.0f;
  }
}

void VeinGlowPackage::setConnection(VeinGlowConnection* connection, bool forward) {
  if (mCurConnection != nullptr) mCurConnection->removePackage(this);
  mCurConnection = connection;
  if (connection != nullptr) connection->addPackage(this);
  mForward = forward;
  mProportion = 0.0f;
}

void VeinGlowPackage::setPackageOfDeath() {
  mIsPackageOfDeath = true;
  mR = 1.0f;
  mG = 0.0f;
  mB = 0.0f;
}

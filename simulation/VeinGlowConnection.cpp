#include "simulation/VeinGlowConnection.h"

#include <cmath>
#include <new>

#include "platform/Log.h"
#include "simulation/FixedBlockPool.h"
#include "simulation/VeinGlowNode.h"

std::atomic<int32_t> gTrafficWeight{0};
std::atomic<int32_t> gDistanceWeight{0};
std::atomic<uint32_t> gCurveChanges{0};

namespace {
constexpr int32_t kWeightCurveCount = 6;
constexpr int32_t kLengthCurveCount = 5;
constexpr double kWeightCap = 1000000.0;
constexpr double kWeightFloor = 0.01;
constexpr double kLengthCap = 1000000.0;

// Two ends are the same node when they are the same object or have the same id.
bool SameNode(const VeinGlowNode* a, const VeinGlowNode* b) {
  return a == b || (a != nullptr && b != nullptr && *a == *b);
}

// The shaped weight of a stored weight w (at least 1.0) under one curve, which must be valid.
// The precisions are deliberate: curve 5 mixes single and double steps so that every platform
// gives the same costs.
double ShapeWeight(int32_t curve, double w) {
  switch (curve) {
    case 0:
      return w;
    case 1:
      return std::sqrt(w);
    case 2:
      return w * w;
    case 3: {
      double shaped = std::exp(w / 3.0);
      return shaped < kWeightCap ? shaped : kWeightCap;  // a NaN also takes the cap
    }
    case 4:
      return std::log(w) + 1.0;
    default: {  // 5
      float a = static_cast<float>(w / 3.0 - 2.0);
      float square = a * a;
      float scaled = square * -0.5f;
      float t = scaled + a;
      double shaped = std::exp(static_cast<double>(t)) * 25.0;
      return shaped >= kWeightFloor ? shaped : kWeightFloor;  // a NaN also takes the floor
    }
  }
}

// The shaped length from the single-precision squared distance s under one valid curve.
float ShapeLength(int32_t curve, float s) {
  switch (curve) {
    case 0:
      return std::sqrt(s);
    case 1:
      return static_cast<float>(std::pow(static_cast<double>(s), 0.25) * 5.0);
    case 2:
      return s / 25.0f;
    case 3: {
      float tenth = std::sqrt(s) / 10.0f;
      double shaped = std::exp(static_cast<double>(tenth)) / 3.0;
      return shaped < kLengthCap ? static_cast<float>(shaped) : static_cast<float>(kLengthCap);
    }
    default: {  // 4
      double shaped = (std::log(static_cast<double>(s)) * 0.5 + 1.0) * 25.0;
      return 1.0 > shaped ? 1.0f : static_cast<float>(shaped);
    }
  }
}

// A curve number that is out of range is reported and replaced by 0 where it is read, so that
// a bad setting costs one line in the log and the network keeps running.
int32_t UsableCurve(std::atomic<int32_t>& selection, int32_t count, const char* operation) {
  int32_t curve = selection.load(std::memory_order_relaxed);
  if (curve >= 0 && curve < count) return curve;
  VGLog("%s: unknown weight %d", operation, curve);
  selection.store(0, std::memory_order_relaxed);
  return 0;
}

// ceil(L / W) + 1 is integral; it is truncated to an integer and kept to its low 32 bits. A NaN
// or infinite length (non-finite positions) gives 0 rather than an undefined conversion.
uint32_t LowBitsOfIntegral(double value) {
  if (!(value >= 0.0 && std::isfinite(value))) return 0;
  if (value < 18446744073709551616.0) return static_cast<uint32_t>(static_cast<uint64_t>(value));
  // Past 2^64 (ends very far apart) the value is still an integer, and its remainder by 2^32 is
  // exact in double.
  return static_cast<uint32_t>(std::fmod(value, 4294967296.0));
}

}  // namespace

VeinGlowConnection::VeinGlowConnection(VeinGlowNode* a, VeinGlowNode* b)
    : mNode1(a->id() < b->id() ? a : b), mNode2(reinterpret_cast<uintptr_t>(a->id() < b->id() ? b : a)) {
  static_assert(alignof(VeinGlowNode) > kFlagBits, "the flags need free low bits in a node's address");
  static_assert(sizeof(VeinGlowConnection) == 32, "a connection is 32 bytes, its count and flags included");
}

VeinGlowConnectionRef VeinGlowConnection::connectionWithNode(VeinGlowNode* a, VeinGlowNode* b) {
  // A block of the record alone from the network's pool: no allocator header, no separate count.
  void* block = a->connectionStore().pool.allocate();
  return VeinGlowConnectionRef(new (block) VeinGlowConnection(a, b));
}

void VeinGlowConnection::_destroy(VeinGlowConnection* connection) {
  FixedBlockPool& pool = connection->mNode1->connectionStore().pool;
  connection->~VeinGlowConnection();
  pool.deallocate(connection);
}

// Both ends belong to one network; the older end's table is the network's.
VeinGlowBusyConnections& VeinGlowConnection::_busy() const { return mNode1->connectionStore().busy; }

VeinGlowConnection::~VeinGlowConnection() {
  if (isBusy()) _busy().erase(this);
}

double VeinGlowConnection::storedWeight() const {
  if (!isBusy()) return 1.0;
  return _busy().find(const_cast<VeinGlowConnection*>(this))->second;
}

void VeinGlowConnection::forgetCost() { mCachedCost.store(kVeinGlowNoCost, std::memory_order_relaxed); }

void VeinGlowConnection::incrementWeight() {
  forgetCost();
  if (!isBusy()) {
    _busy().emplace(this, 1.0 + 1.0);
    mNode2 |= kBusyBit;
    return;
  }
  double& weight = _busy().find(this)->second;
  weight = weight + 1.0;
}

double VeinGlowConnection::_decayWeight() {
  if (!isBusy()) return 1.0;  // 1.0 stays 1.0 exactly
  VeinGlowBusyConnections& busy = _busy();
  const auto entry = busy.find(this);
  const double decayed = decayedWeight(entry->second);
  if (decayed != 1.0) {
    entry->second = decayed;
    return decayed;
  }
  busy.erase(entry);
  mNode2 &= ~kBusyBit;
  return decayed;
}

void VeinGlowConnection::decrementWeight() {
  forgetCost();
  _decayWeight();
}

bool VeinGlowConnection::decrementWeightKeepingEqualCost() {
  const uint32_t cached = cachedCost();
  const double weight = _decayWeight();
  // An empty cache says nothing about what the ends copied (a computed cost may itself be all
  // ones), so only a filled one is compared.
  if (cached != kVeinGlowNoCost) {
    const uint32_t decayed = _computeCostAt(weight);
    if (decayed == cached) return false;
    // Computed here, while no search runs, the cost need not be computed in the next pass.
    mCachedCost.store(decayed, std::memory_order_relaxed);
    return true;
  }
  return true;
}

void VeinGlowConnection::setWillRemove() {
  forgetCost();
  mNode2 |= kWillRemoveBit;
}

// Several routing workers may move packages onto or off the same connection at once; the work
// queue's lock orders these adds before the main thread reads the count.
void VeinGlowConnection::addPackage(const VeinGlowPackage*) {
  mNumPackages.fetch_add(1, std::memory_order_relaxed);
}

void VeinGlowConnection::removePackage(const VeinGlowPackage*) {
  mNumPackages.fetch_add(-1, std::memory_order_relaxed);
}

uint64_t VeinGlowConnection::hash() const {
  uint32_t id2 = node2()->id();
  uint32_t rotated = (id2 << 16) | (id2 >> 16);
  return static_cast<uint64_t>(mNode1->id() ^ rotated);
}

bool VeinGlowConnection::operator==(const VeinGlowConnection& other) const {
  return SameNode(mNode1, other.mNode1) && SameNode(node2(), other.node2());
}

void VeinGlowConnection::setCurve(int32_t curve, int32_t forWeight) {
  std::atomic<int32_t>* selection = forWeight == 0 ? &gTrafficWeight : forWeight == 1 ? &gDistanceWeight : nullptr;
  if (selection == nullptr) return;
  if (selection->exchange(curve, std::memory_order_relaxed) != curve) gCurveChanges.fetch_add(1, std::memory_order_relaxed);
}

bool VeinGlowConnection::curvesInRange() {
  const int32_t weightCurve = gTrafficWeight.load(std::memory_order_relaxed);
  const int32_t lengthCurve = gDistanceWeight.load(std::memory_order_relaxed);
  return weightCurve >= 0 && weightCurve < kWeightCurveCount && lengthCurve >= 0 && lengthCurve < kLengthCurveCount;
}

double VeinGlowConnection::weight() const { return _shapedWeight(storedWeight()); }

double VeinGlowConnection::_shapedWeight(double storedWeight) {
  int32_t curve = UsableCurve(gTrafficWeight, kWeightCurveCount, "-[VeinGlowConnection weight]");
  return ShapeWeight(curve, storedWeight);
}

float VeinGlowConnection::length() const {
  VGPoint p1 = mNode1->pos();
  VGPoint p2 = node2()->pos();
  float dx = static_cast<float>(p1.x - p2.x);
  float dy = static_cast<float>(p1.y - p2.y);
  float dx2 = dx * dx;
  float dy2 = dy * dy;
  float s = dx2 + dy2;
  int32_t curve = UsableCurve(gDistanceWeight, kLengthCurveCount, "-[VeinGlowConnection length]");
  return ShapeLength(curve, s);
}

uint32_t VeinGlowConnection::_computeCost() const { return _computeCostAt(storedWeight()); }

uint32_t VeinGlowConnection::_computeCostAt(double storedWeight) const {
  double shapedLength = static_cast<double>(length());
  double shapedWeight = _shapedWeight(storedWeight);
  uint32_t c = LowBitsOfIntegral(std::ceil(shapedLength / shapedWeight) + 1.0);
  if (willRemove()) c += kVeinGlowWillRemoveSurcharge;
  return c;
}

uint32_t VeinGlowConnection::cost() {
  uint32_t cached = mCachedCost.load(std::memory_order_relaxed);
  if (cached != kVeinGlowNoCost) return cached;
  const uint32_t c = _computeCost();
  // One write of the finished cost: a concurrent reader never sees a cost without its surcharge.
  mCachedCost.store(c, std::memory_order_relaxed);
  return c;
}

#include "simulation/VeinGlowPackageSet.h"

#include <utility>

void VeinGlowPackageSet::insert(std::shared_ptr<VeinGlowPackage> package) {
  if (package == nullptr || contains(package.get())) return;
  mIndex.emplace(package.get(), mItems.size());
  mItems.push_back(std::move(package));
}

void VeinGlowPackageSet::erase(const VeinGlowPackage* package) {
  auto found = mIndex.find(package);
  if (found == mIndex.end()) return;
  size_t index = found->second;
  mIndex.erase(found);
  // The last package takes the freed place, so erasing is O(1) and the order stays a function
  // of the sequence of inserts and erases alone.
  if (index + 1 != mItems.size()) {
    mItems[index] = std::move(mItems.back());
    mIndex[mItems[index].get()] = index;
  }
  mItems.pop_back();
}

bool VeinGlowPackageSet::contains(const VeinGlowPackage* package) const {
  return mIndex.find(package) != mIndex.end();
}

void VeinGlowPackageSet::clear() {
  mIndex.clear();
  mItems.clear();
}

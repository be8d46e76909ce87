// The view's set of packages: shared ownership, compared by identity, with a deterministic order
// (so that a seeded run repeats). Insertion, removal and lookup take constant time.
#pragma once

#include <cstddef>
#include <memory>
#include <unordered_map>
#include <vector>

class VeinGlowPackage;

class VeinGlowPackageSet {
 public:
  using Items = std::vector<std::shared_ptr<VeinGlowPackage>>;

  void insert(std::shared_ptr<VeinGlowPackage> package);
  // Removing a package that is not in the set changes nothing.
  void erase(const VeinGlowPackage* package);
  bool contains(const VeinGlowPackage* package) const;
  size_t size() const { return mItems.size(); }
  bool empty() const { return mItems.empty(); }
  void clear();

  // A copy to walk while the set changes.
  Items snapshot() const { return mItems; }
  Items::const_iterator begin() const { return mItems.begin(); }
  Items::const_iterator end() const { return mItems.end(); }

 private:
  Items mItems;
  std::unordered_map<const VeinGlowPackage*, size_t> mIndex;
};

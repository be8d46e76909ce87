// labels: core
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "support/LooseNode.h"
#include "simulation/VeinGlowNode.h"
#include "simulation/VeinGlowPackage.h"
#include "simulation/VeinGlowPackageSet.h"

namespace {

// Checks that the package set stays gapless and free of duplicates while it shares ownership of
// its packages. Erasing fills the hole with the last entry, so iteration order can change, and the
// tests compare that order through raw pointers that own nothing.
std::vector<const VeinGlowPackage*> Order(const VeinGlowPackageSet& set) {
  std::vector<const VeinGlowPackage*> order;
  for (const auto& p : set) order.push_back(p.get());
  return order;
}

TEST(PackageSet, EraseMovesTheLastPackageIntoTheGap) {
  auto node = LooseNode({0.0, 0.0});
  std::vector<std::shared_ptr<VeinGlowPackage>> p;
  // The packages differ just by identity. This vector keeps them alive, so their pointers stay
  // valid after the set has dropped them.
  for (int i = 0; i < 4; ++i) p.push_back(std::make_shared<VeinGlowPackage>(node, node.get(), 0));
  VeinGlowPackageSet set;
  for (auto& package : p) set.insert(package);
  set.insert(p[2]);  // already there: no second entry
  EXPECT_EQ(set.size(), 4u);

  set.erase(p[1].get());
  // From 0, 1, 2, 3, erasing 1 moves 3 into its place: 0, 3, 2.
  EXPECT_EQ(Order(set), (std::vector<const VeinGlowPackage*>{p[0].get(), p[3].get(), p[2].get()}));
  EXPECT_FALSE(set.contains(p[1].get()));
  set.erase(p[1].get());  // not there: nothing changes
  set.erase(p[2].get());  // the last one
  EXPECT_EQ(Order(set), (std::vector<const VeinGlowPackage*>{p[0].get(), p[3].get()}));
  // The moved package's place is known, so it can be erased in turn.
  set.erase(p[3].get());
  EXPECT_EQ(Order(set), (std::vector<const VeinGlowPackage*>{p[0].get()}));
  EXPECT_TRUE(set.contains(p[0].get()));

  // The snapshot is separate from the set, so clearing the set leaves its one entry.
  auto copy = set.snapshot();
  set.clear();
  EXPECT_TRUE(set.empty());
  EXPECT_FALSE(set.contains(p[0].get()));
  EXPECT_EQ(copy.size(), 1u);
}

TEST(PackageSet, TheSetSharesOwnership) {
  auto node = LooseNode({0.0, 0.0});
  VeinGlowPackageSet set;
  auto package = std::make_shared<VeinGlowPackage>(node, node.get(), 0);
  std::weak_ptr<VeinGlowPackage> watch = package;
  // The move leaves the set as sole owner.
  set.insert(std::move(package));
  EXPECT_FALSE(watch.expired());
  // The temporary from lock() holds the package until the statement ends, so the pointer is valid
  // throughout erase.
  set.erase(watch.lock().get());
  EXPECT_TRUE(watch.expired());
}

}  // namespace

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <stdexcept>
#include <vector>

#include "simulation/PointerMap.h"

namespace {
struct Record {
  double payload = 0;
};

std::map<Record*, int> Entries(const PointerMap<Record, int>& map) {
  std::map<Record*, int> entries;
  for (const auto& [key, value] : map) EXPECT_TRUE(entries.emplace(key, value).second) << "an entry came out twice";
  return entries;
}
}  // namespace

TEST(PointerMap, AddsFindsChangesAndRemovesEachEntryOnce) {
  std::vector<Record> records(3);
  PointerMap<Record, int> map;
  EXPECT_TRUE(map.empty());
  EXPECT_TRUE(map.find(&records[0]) == map.end());
  EXPECT_FALSE(map.erase(&records[0])) << "nothing to remove from an empty map";
  EXPECT_TRUE(map.emplace(&records[0], 7).second);
  const auto again = map.emplace(&records[0], 9);
  EXPECT_FALSE(again.second) << "a key has one entry";
  EXPECT_EQ(again.first->second, 7) << "the entry there is kept";
  EXPECT_TRUE(map.emplace(&records[2], 5).second);
  EXPECT_EQ(map.size(), 2u);
  map.find(&records[2])->second += 1;
  EXPECT_EQ(map.at(&records[2]), 6);
  EXPECT_EQ(map.count(&records[1]), 0u);
  EXPECT_EQ(map.count(nullptr), 0u);
  EXPECT_THROW(map.at(&records[1]), std::out_of_range);
  map.erase(map.find(&records[0]));
  EXPECT_FALSE(map.erase(&records[0]));
  EXPECT_EQ(Entries(map), (std::map<Record*, int>{{&records[2], 6}}));
}

// Random additions, changes and removals over records that lie side by side, as pooled records
// do, so that homes collide and runs wrap round the end of the array while it grows: the map
// always holds what a reference map holds, and every entry stays reachable after removals in
// its run.
TEST(PointerMap, AgreesWithAReferenceMapThroughGrowthAndRemovals) {
  std::vector<Record> records(5000);
  std::mt19937 random(2026);
  PointerMap<Record, int> map;
  std::map<Record*, int> reference;
  for (int round = 0; round < 60000; ++round) {
    const size_t last = round < 20000 ? 300 : records.size() - 1;
    Record* r = &records[std::uniform_int_distribution<size_t>(0, last)(random)];
    switch (random() % 3) {
      case 0:
        ASSERT_EQ(map.erase(r), reference.erase(r) == 1) << "round " << round;
        break;
      case 1:
        ASSERT_EQ(map.emplace(r, round).second, reference.emplace(r, round).second) << "round " << round;
        break;
      default:
        if (auto entry = map.find(r); entry != map.end()) {
          entry->second = -round;
          reference.at(r) = -round;
        }
    }
    ASSERT_EQ(map.size(), reference.size());
    if (round % 5000 == 0) {
      ASSERT_EQ(Entries(map), reference);
      for (Record& each : records) ASSERT_EQ(map.count(&each), reference.count(&each)) << "round " << round;
    }
  }
  for (const auto& [key, value] : std::map<Record*, int>(reference)) {
    ASSERT_EQ(map.at(key), value);
    EXPECT_TRUE(map.erase(key));
  }
  EXPECT_TRUE(map.empty());
  EXPECT_TRUE(Entries(map).empty());
}

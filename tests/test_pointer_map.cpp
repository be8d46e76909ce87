// labels: core
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <numeric>
#include <random>
#include <stdexcept>
#include <string>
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

// The slot where the map starts looking for the key in an array of that many slots: the map's own
// mixing of the address, repeated here so a test can choose keys by where they land.
size_t HomeSlot(const Record* key, size_t slots) {
  const uint64_t mixed = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(key)) * 0x9E3779B97F4A7C15ull;
  return static_cast<size_t>(mixed >> 32) & (slots - 1);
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

// Runs that wrap from the last slot of the array to its first, where the gap a removal leaves is
// closed across the end: every removal order of each run leaves each remaining entry reachable
// with its value, the removed one gone, and the walk giving exactly what remains. The map holds
// fewer than half of its first 64 slots, so it never grows; each case names the homes of its keys
// in the order they are added, and the home of the key that lands in slot 0, which the walk gives
// first, so a case that no longer builds its run fails instead of passing for nothing.
TEST(PointerMap, RemovalsFromRunsThatWrapRoundTheEndKeepEveryOtherEntryReachable) {
  constexpr size_t kSlots = 64;
  struct Case {
    std::vector<size_t> homes;
    size_t homeInSlotZero;
  };
  const std::vector<Case> cases = {
      {{62, 62, 62, 63, 63, 0, 0, 1}, 62},  // slots 62..5, the keys of 0 and 1 pushed past theirs
      {{63, 61, 63, 62, 0, 63, 2}, 63},     // slots 61..3, added out of order
      {{63, 63, 63, 63, 63, 1}, 63},        // slots 63..4: one home, and one key behind it
      {{62, 62, 0}, 0},                     // slots 62..0: the key of slot 0 is at its home
  };
  // Candidate keys: the records of one array, sorted by home.
  std::vector<Record> pool(4096);
  std::vector<std::vector<Record*>> byHome(kSlots);
  for (Record& record : pool) byHome[HomeSlot(&record, kSlots)].push_back(&record);

  for (size_t caseIndex = 0; caseIndex < cases.size(); ++caseIndex) {
    const Case& c = cases[caseIndex];
    const std::string where = "case " + std::to_string(caseIndex) + ", removing keys ";
    std::vector<Record*> keys;
    std::vector<size_t> taken(kSlots, 0);
    for (size_t home : c.homes) {
      ASSERT_LT(taken[home], byHome[home].size()) << "too few candidate keys of home " << home;
      keys.push_back(byHome[home][taken[home]++]);
    }
    std::vector<size_t> order(keys.size());
    std::iota(order.begin(), order.end(), size_t{0});
    do {
      PointerMap<Record, int> map;
      std::map<Record*, int> remaining;
      for (size_t k = 0; k < keys.size(); ++k) {
        ASSERT_TRUE(map.emplace(keys[k], static_cast<int>(100 + k)).second);
        remaining.emplace(keys[k], static_cast<int>(100 + k));
      }
      ASSERT_EQ(HomeSlot(map.begin()->first, kSlots), c.homeInSlotZero)
          << "case " << caseIndex << " is not laid out as built";
      std::string removed;
      for (size_t k : order) {
        removed += std::to_string(k) + " ";
        ASSERT_TRUE(map.erase(keys[k])) << where << removed;
        remaining.erase(keys[k]);
        EXPECT_EQ(map.count(keys[k]), 0u) << where << removed;
        EXPECT_EQ(map.size(), remaining.size());
        for (const auto& [key, value] : remaining) {
          ASSERT_EQ(map.count(key), 1u) << "a remaining key was lost, " << where << removed;
          EXPECT_EQ(map.at(key), value);
        }
        ASSERT_EQ(Entries(map), remaining) << where << removed;
      }
    } while (std::next_permutation(order.begin(), order.end()));
  }
}

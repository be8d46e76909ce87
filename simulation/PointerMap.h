// A map keyed by pointers in one flat array (open addressing, linear probing): walking it reads
// the array straight through, where a node-based map loads one allocation per entry, a lookup
// is a probe or two in that array, and adding or removing an entry allocates nothing until the
// array grows. Entries come out in no particular order. Adding or removing an entry may move
// others: an iterator or a reference to a value lasts until the next change of the map.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <utility>
#include <vector>

template <typename K, typename V>
class PointerMap {
 public:
  struct Entry {
    K* first = nullptr;  // nullptr: the slot is empty
    V second{};
  };

  class iterator {
   public:
    iterator(Entry* at, Entry* end) : mAt(at), mEnd(end) { skipEmpty(); }
    Entry& operator*() const { return *mAt; }
    Entry* operator->() const { return mAt; }
    iterator& operator++() {
      ++mAt;
      skipEmpty();
      return *this;
    }
    bool operator==(const iterator& other) const { return mAt == other.mAt; }
    bool operator!=(const iterator& other) const { return mAt != other.mAt; }

   private:
    friend class PointerMap;
    void skipEmpty() {
      while (mAt != mEnd && mAt->first == nullptr) ++mAt;
    }
    Entry* mAt;
    Entry* mEnd;
  };

  iterator begin() const { return iterator(data(), data() + mSlots.size()); }
  iterator end() const { return iterator(data() + mSlots.size(), data() + mSlots.size()); }

  iterator find(const K* key) const {
    if (key == nullptr || mSlots.empty()) return end();
    const size_t i = slotOf(key);
    return mSlots[i].first == key ? iterator(data() + i, data() + mSlots.size()) : end();
  }

  // Adds the entry unless the key has one; gives the key's entry and whether it was added. The
  // key must not be null.
  std::pair<iterator, bool> emplace(K* key, V value) {
    // At most half full, so that probes stay short.
    if ((mSize + 1) * 2 > mSlots.size()) grow();
    const size_t i = slotOf(key);
    const iterator at(data() + i, data() + mSlots.size());
    if (mSlots[i].first == key) return {at, false};
    mSlots[i].first = key;
    mSlots[i].second = std::move(value);
    ++mSize;
    return {at, true};
  }

  void erase(iterator at) {
    size_t hole = static_cast<size_t>(at.mAt - data());
    mSlots[hole] = Entry{};
    --mSize;
    // Close the gap without leaving a mark: a later entry of the same run moves into the hole
    // unless its home lies cyclically in (hole, i], so every entry stays reachable from its home.
    const size_t mask = mSlots.size() - 1;
    for (size_t i = (hole + 1) & mask; mSlots[i].first != nullptr; i = (i + 1) & mask) {
      const size_t want = home(mSlots[i].first);
      const bool staysPut = hole <= i ? (hole < want && want <= i) : (hole < want || want <= i);
      if (staysPut) continue;
      mSlots[hole] = std::move(mSlots[i]);
      mSlots[i] = Entry{};
      hole = i;
    }
  }
  // Whether the key had an entry.
  bool erase(const K* key) {
    const iterator at = find(key);
    if (at == end()) return false;
    erase(at);
    return true;
  }

  // The key's value; the key must have an entry.
  const V& at(const K* key) const {
    const iterator entry = find(key);
    if (entry == end()) throw std::out_of_range("PointerMap::at: no entry for the key");
    return entry->second;
  }
  size_t count(const K* key) const { return find(key) != end() ? 1 : 0; }
  size_t size() const { return mSize; }
  bool empty() const { return mSize == 0; }

 private:
  Entry* data() const { return const_cast<Entry*>(mSlots.data()); }
  // Records lie at multiples of their alignment, so the low bits of an address say little: it is
  // mixed (Fibonacci hashing) and the high half of the product picks the slot.
  size_t home(const K* key) const {
    const uint64_t mixed = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(key)) * 0x9E3779B97F4A7C15ull;
    return static_cast<size_t>(mixed >> 32) & (mSlots.size() - 1);
  }
  // The slot that holds the key, or the empty slot where it would go.
  size_t slotOf(const K* key) const {
    const size_t mask = mSlots.size() - 1;
    size_t i = home(key);
    while (mSlots[i].first != nullptr && mSlots[i].first != key) i = (i + 1) & mask;
    return i;
  }
  void grow() {
    std::vector<Entry> old(mSlots.empty() ? 64 : mSlots.size() * 2);
    old.swap(mSlots);
    for (Entry& entry : old) {
      if (entry.first != nullptr) mSlots[slotOf(entry.first)] = std::move(entry);
    }
  }

  std::vector<Entry> mSlots;  // the size is 0 or a power of two
  size_t mSize = 0;
};

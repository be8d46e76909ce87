// Appending to the arrays and cost rows of the nodes of a network that grows one node at a time.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

// An array that is still full is only a little short, so it grows by a sixteenth: doubling would
// leave half of every array of a large network unused, a fifth of the resident size at 4096 nodes.
// Takes the room for `count` items that appending up to them one at a time would take, so that
// those appends allocate nothing: a birth takes all the memory it needs before it changes the
// network.
template <typename T>
void ReserveGrowingGently(std::vector<T>& array, size_t count) {
  size_t capacity = array.capacity();
  // An append grows a full array of capacity c to c + c / 16 + 8.
  while (capacity < count) capacity += capacity / 16 + 8;
  if (capacity > array.capacity()) array.reserve(capacity);
}

template <typename T>
void AppendGrowingGently(std::vector<T>& array, T&& item) {
  ReserveGrowingGently(array, array.size() + 1);
  array.push_back(std::move(item));
}

// Appending to the arrays and cost rows of the nodes of a network that grows one node at a time.
#pragma once

#include <utility>
#include <vector>

// An array that is still full is only a little short, so it grows by a sixteenth: doubling would
// leave half of every array of a large network unused, a fifth of the resident size at 4096 nodes.
template <typename T>
void AppendGrowingGently(std::vector<T>& array, T&& item) {
  if (array.size() == array.capacity()) array.reserve(array.size() + array.size() / 16 + 8);
  array.push_back(std::move(item));
}

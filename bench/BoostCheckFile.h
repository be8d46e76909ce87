// The file through which search_vs_boost hands its networks to veinglow-boost-check: a header
// (a mark and the node count), then one record for each timed tick: the searches the bench timed
// (from, to, and the route cost Boost's side found) and the cost rows that Boost's side searched,
// as the bench wrote them into its graph, in two bytes a cost when every cost of the tick fits
// (a settled network's do), else four. Native byte order: the file lives in the build folder and
// is read on the machine that wrote it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace bench {

struct CheckSearch {
  uint32_t from;
  uint32_t to;
  uint32_t cost;
};

struct CheckTick {
  std::vector<CheckSearch> searches;
  std::vector<uint32_t> rows;  // nodes * nodes costs, the cost from a to b at a * nodes + b
};

constexpr char kCheckMark[8] = {'V', 'G', 'B', 'O', 'O', 'S', 'T', '3'};

inline bool WriteCheckHeader(std::FILE* f, uint32_t nodes) {
  return std::fwrite(kCheckMark, 1, sizeof kCheckMark, f) == sizeof kCheckMark &&
         std::fwrite(&nodes, sizeof nodes, 1, f) == 1;
}

inline bool WriteCheckTick(std::FILE* f, const std::vector<CheckSearch>& searches, const uint32_t* rows,
                           size_t costCount) {
  const uint32_t count = static_cast<uint32_t>(searches.size());
  uint32_t width = 2;
  for (size_t k = 0; k < costCount && width == 2; ++k) {
    if (rows[k] > 0xFFFFu) width = 4;
  }
  if (!(std::fwrite(&count, sizeof count, 1, f) == 1 && std::fwrite(&width, sizeof width, 1, f) == 1 &&
        std::fwrite(searches.data(), sizeof(CheckSearch), searches.size(), f) == searches.size())) {
    return false;
  }
  if (width == 4) return std::fwrite(rows, sizeof(uint32_t), costCount, f) == costCount;
  std::vector<uint16_t> narrow(costCount);
  for (size_t k = 0; k < costCount; ++k) narrow[k] = static_cast<uint16_t>(rows[k]);
  return std::fwrite(narrow.data(), sizeof(uint16_t), costCount, f) == costCount;
}

// False if the file is not one of these.
inline bool ReadCheckHeader(std::FILE* f, uint32_t& nodes) {
  char mark[sizeof kCheckMark];
  return std::fread(mark, 1, sizeof mark, f) == sizeof mark && std::memcmp(mark, kCheckMark, sizeof mark) == 0 &&
         std::fread(&nodes, sizeof nodes, 1, f) == 1;
}

// False at the end of the file, or within a record cut short.
inline bool ReadCheckTick(std::FILE* f, uint32_t nodes, CheckTick& tick) {
  uint32_t count = 0, width = 0;
  if (std::fread(&count, sizeof count, 1, f) != 1 || std::fread(&width, sizeof width, 1, f) != 1) return false;
  if (width != 2 && width != 4) return false;
  tick.searches.resize(count);
  const size_t costCount = static_cast<size_t>(nodes) * nodes;
  tick.rows.resize(costCount);
  if (std::fread(tick.searches.data(), sizeof(CheckSearch), count, f) != count) return false;
  if (width == 4) return std::fread(tick.rows.data(), sizeof(uint32_t), costCount, f) == costCount;
  std::vector<uint16_t> narrow(costCount);
  if (std::fread(narrow.data(), sizeof(uint16_t), costCount, f) != costCount) return false;
  for (size_t k = 0; k < costCount; ++k) tick.rows[k] = narrow[k];
  return true;
}

}  // namespace bench

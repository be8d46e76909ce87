// The range of the optimal node count, shared by the settings the view reads and the command
// line that overrides them: two nodes are the least that can send a package anywhere, and beyond
// 4096 the complete graph (n² / 2 connections) no longer fits a frame.
#pragma once

constexpr long long kMinOptimalNodeCount = 2;
constexpr long long kMaxOptimalNodeCount = 4096;

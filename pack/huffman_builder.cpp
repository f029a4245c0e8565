#include "pack/huffman_builder.h"

#include <string.h>

#include <algorithm>
#include <vector>

namespace {

// Plain Huffman depths via the two-queue method over sorted leaves.
int HuffmanDepths(const std::vector<std::pair<uint32_t, int>>& leaves, std::vector<int>& depth) {
  size_t n = leaves.size();
  // Nodes 0..n-1 are leaves (sorted by weight), n.. are internal nodes in creation
  // order, which is also non-decreasing weight order.
  std::vector<uint64_t> weight(2 * n);
  std::vector<int> parent(2 * n, -1);
  for (size_t i = 0; i < n; i++) weight[i] = leaves[i].first;
  size_t leaf = 0, inner = n, next = n;
  auto take = [&]() {
    if (leaf < n && (inner >= next || weight[leaf] <= weight[inner])) return int(leaf++);
    return int(inner++);
  };
  while (next < 2 * n - 1) {
    int a = take();
    int b = take();
    weight[next] = weight[a] + weight[b];
    parent[a] = parent[b] = int(next);
    next++;
  }
  int maxDepth = 0;
  std::vector<int> d(2 * n - 1, 0);
  for (int i = int(2 * n - 3); i >= 0; i--) {
    d[i] = d[parent[i]] + 1;
  }
  depth.assign(n, 0);
  for (size_t i = 0; i < n; i++) {
    depth[i] = d[i];
    maxDepth = std::max(maxDepth, d[i]);
  }
  return maxDepth;
}

}  // namespace

void BuildHuffmanLengths(const uint32_t* freq, int n, int maxLength, uint8_t* lengths) {
  memset(lengths, 0, size_t(n));
  std::vector<std::pair<uint32_t, int>> leaves;
  for (int i = 0; i < n; i++) {
    if (freq[i]) leaves.push_back({freq[i], i});
  }
  if (leaves.empty()) return;
  if (leaves.size() == 1) {
    lengths[leaves[0].second] = 1;
    return;
  }
  std::vector<int> depth;
  for (;;) {
    std::sort(leaves.begin(), leaves.end());
    if (HuffmanDepths(leaves, depth) <= maxLength) break;
    // Too deep: flatten the distribution and try again. Rare, and each round
    // halves the spread of the weights, so it ends within a few rounds.
    for (auto& leaf : leaves) leaf.first = (leaf.first >> 1) | 1;
  }
  for (size_t i = 0; i < leaves.size(); i++) lengths[leaves[i].second] = uint8_t(depth[i]);
}

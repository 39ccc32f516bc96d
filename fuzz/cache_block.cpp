// The shared block as foreign input: another process may have died half-way through a
// change, or something else may have written the block. Starting from a well-formed tree,
// the input overwrites words of the block and then drives tree operations; none may crash,
// hang or touch memory outside the block.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "cache/ZUVCache.h"

namespace {

using Tree = CZUVCache::CacheTree;

std::u16string Target(uint32_t n) {
  std::string text = "t" + std::to_string(n % 4096) + ".example";
  return std::u16string(text.begin(), text.end());
}

uint32_t Read32(const uint8_t*& data, size_t& size) {
  uint32_t value = 0;
  size_t n = size < 4 ? size : 4;
  std::memcpy(&value, data, n);
  data += n;
  size -= n;
  return value;
}

// Two well-formed blocks to start from, built once: a pool in part used and a full one.
const Tree& Snapshot(bool full) {
  static const std::unique_ptr<Tree> part = [] {
    std::unique_ptr<Tree> tree(new Tree);
    tree->Initialize();
    for (uint32_t i = 0; i < 700; ++i) tree->Insert(Target(i * 2654435761u));
    return tree;
  }();
  static const std::unique_ptr<Tree> whole = [] {
    std::unique_ptr<Tree> tree(new Tree);
    tree->Initialize();
    for (uint32_t i = 0; i < 2100; ++i) tree->Insert(Target(i));
    return tree;
  }();
  return full ? *whole : *part;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::unique_ptr<Tree> tree(new Tree);
  bool full = size > 0 && (data[0] & 1) != 0;
  std::memcpy(static_cast<void*>(tree.get()), &Snapshot(full), sizeof(Tree));

  auto* block = reinterpret_cast<unsigned char*>(tree.get());
  while (size >= 8) {
    uint32_t op = Read32(data, size);
    uint32_t value = Read32(data, size);
    switch (op & 3) {
      case 0: {  // overwrite one aligned word of the block
        size_t offset = ((op >> 2) * 4) % (CZUVCache::kBlockSize - 4);
        std::memcpy(block + offset, &value, 4);
        break;
      }
      case 1:
        tree->Insert(Target(value));
        break;
      case 2:
        tree->Search(Target(value));
        break;
      case 3:
        if (value & 1) {
          tree->Invalidate();
        } else {
          tree->DeleteNode(static_cast<int32_t>(value >> 1) % Tree::GetSize());
        }
        break;
    }
  }
  return 0;
}

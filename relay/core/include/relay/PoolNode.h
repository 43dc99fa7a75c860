// Header of every block the relay's containers hand around.
#pragma once
#include <cstdint>

namespace kx::relay {

struct PoolNode {
  PoolNode* prev = nullptr;
  void* data = nullptr;  // payload, right after the header for allocated blocks
  PoolNode* next = nullptr;
  uint8_t flags = 0;     // bit 0: in the active list; bit n+1: taken by cursor n
  uint16_t page = 0;
  uint32_t size = 0;     // block size in bytes, header included
};

// The real, aligned header size; blocks are carved in multiples of 8 after it.
inline constexpr uint32_t kBlockHeader = (sizeof(PoolNode) + 7u) & ~7u;

}  // namespace kx::relay

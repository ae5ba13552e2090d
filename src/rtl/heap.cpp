#include "rtl/heap.h"

#include <cstdlib>
#include <iterator>
#include <map>
#include <unordered_map>

#include "rtl/halt.h"

namespace rtl {

namespace {

constexpr int kInvalidPointer = 204;

struct Block {
  void* address;
  size_t size;
};

struct HeapState {
  size_t budget = kDefaultHeapBudget;
  size_t used = 0;
  uint64_t next_serial = 1;
  std::map<uint64_t, Block> blocks;             // by allocation serial, for Release
  std::unordered_map<void*, uint64_t> serials;  // by address, for FreeMem
  // What a program leaves allocated goes back when the process ends, as DOS takes back a
  // program's memory when it ends.
  ~HeapState() {
    for (auto& [serial, block] : blocks) std::free(block.address);
  }
};

HeapState g_heap;

void FreeBlock(std::map<uint64_t, Block>::iterator it) {
  g_heap.used -= it->second.size;
  g_heap.serials.erase(it->second.address);
  std::free(it->second.address);
  g_heap.blocks.erase(it);
}

}  // namespace

void* GetMem(size_t size) {
  if (size > MaxAvail()) return nullptr;
  // A zero-sized block still gets an address of its own.
  void* address = std::malloc(size > 0 ? size : 1);
  if (!address) return nullptr;
  const uint64_t serial = g_heap.next_serial++;
  g_heap.blocks.emplace(serial, Block{address, size});
  g_heap.serials.emplace(address, serial);
  g_heap.used += size;
  return address;
}

void FreeMem(void* block, size_t size) {
  if (!block) return;
  const auto found = g_heap.serials.find(block);
  if (found == g_heap.serials.end()) RunError(kInvalidPointer);
  const auto it = g_heap.blocks.find(found->second);
  if (it->second.size != size) RunError(kInvalidPointer);
  FreeBlock(it);
}

size_t MaxAvail() {
  return g_heap.used < g_heap.budget ? g_heap.budget - g_heap.used : 0;
}

size_t MemAvail() {
  return MaxAvail();
}

HeapMark Mark() {
  return HeapMark{g_heap.next_serial};
}

void Release(HeapMark mark) {
  auto it = g_heap.blocks.lower_bound(mark.serial);
  while (it != g_heap.blocks.end()) {
    const auto next = std::next(it);
    FreeBlock(it);
    it = next;
  }
}

void SetHeapBudget(size_t bytes) {
  g_heap.budget = bytes;
}

size_t HeapUsed() {
  return g_heap.used;
}

void ResetHeap() {
  while (!g_heap.blocks.empty()) FreeBlock(g_heap.blocks.begin());
  g_heap = HeapState{};
}

}  // namespace rtl

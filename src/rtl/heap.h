// The program's heap budget, like the memory a DOS program had left: allocations beyond it
// fail, so the programs' "not enough memory" paths exist and can be tested. Blocks are real
// allocations, counted against the budget. Used by the program thread only.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rtl {

constexpr size_t kDefaultHeapBudget = 400000;

// A point in the allocation history, for Release.
struct HeapMark {
  uint64_t serial;
};

// A block of `size` bytes, or nullptr when the budget has no room for it.
void* GetMem(size_t size);

// Returns a block from GetMem; `size` must be the size it was given with. A null block is
// ignored; an unknown block or a wrong size ends the program with run-time error 204
// (invalid pointer operation) and changes nothing.
void FreeMem(void* block, size_t size);

// The largest block GetMem can give now, and the free bytes in all (the same here: blocks
// come from the host, so the budget does not fragment).
size_t MaxAvail();
size_t MemAvail();

// Marks the heap; Release frees every block allocated after the mark and still in use.
HeapMark Mark();
void Release(HeapMark mark);

// Sets the budget; a budget below what is in use leaves no room until blocks are freed.
void SetHeapBudget(size_t bytes);

// Bytes in use.
size_t HeapUsed();

// Frees every block and restores the default budget (for tests).
void ResetHeap();

}  // namespace rtl

// The heap of this program, counted by its operator new: the bytes live now, the most since the
// last reset, and a ceiling above which an allocation fails (so that a reader that would take
// gigabytes fails at once instead of filling the machine). It replaces the global operator new
// and delete: include it in one file of a program only.
#pragma once

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace counting_heap {

inline std::atomic<long long> g_live{0}, g_peak{0};
inline std::atomic<long long> g_ceiling{-1};  // -1: none

inline void* Allocate(size_t n) {
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) throw std::bad_alloc();
  const auto size = static_cast<long long>(malloc_usable_size(p));
  const long long live = g_live += size;
  if (const long long ceiling = g_ceiling.load(); ceiling >= 0 && live > ceiling) {
    g_live -= size;
    std::free(p);
    throw std::bad_alloc();
  }
  for (long long peak = g_peak.load(); live > peak && !g_peak.compare_exchange_weak(peak, live);) {
  }
  return p;
}

inline void Release(void* p) {
  if (p == nullptr) return;
  g_live -= static_cast<long long>(malloc_usable_size(p));
  std::free(p);
}

// Runs `run` with at most `bound` bytes more than are live now: the most it held beyond them,
// or -1 when an allocation past the bound failed.
template <class F>
long long PeakOf(F&& run, long long bound) {
  const long long before = g_live.load();
  g_peak = before;
  g_ceiling = before + bound;
  bool failed = false;
  try {
    run();
  } catch (const std::bad_alloc&) {
    failed = true;
  }
  g_ceiling = -1;
  return failed ? -1 : g_peak.load() - before;
}

}  // namespace counting_heap

void* operator new(size_t n) {
  return counting_heap::Allocate(n);
}
void* operator new[](size_t n) {
  return counting_heap::Allocate(n);
}
void operator delete(void* p) noexcept {
  counting_heap::Release(p);
}
void operator delete[](void* p) noexcept {
  counting_heap::Release(p);
}
void operator delete(void* p, size_t) noexcept {
  counting_heap::Release(p);
}
void operator delete[](void* p, size_t) noexcept {
  counting_heap::Release(p);
}

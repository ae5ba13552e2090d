// Every core of the machine kept busy while an object of this type lives: one spinning thread
// per core, as the load of a busy host (other builds, other captures) puts on the program.
#pragma once

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace sigroktest {

class BusyCores {
 public:
  BusyCores() {
    const unsigned n = std::max(1u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < n; ++i)
      spinners_.emplace_back([this] {
        volatile unsigned long x = 0;
        while (!stop_.load(std::memory_order_relaxed)) x = x + 1;
      });
  }
  ~BusyCores() {
    stop_.store(true);
    for (std::thread& t : spinners_) t.join();
  }
  BusyCores(const BusyCores&) = delete;
  BusyCores& operator=(const BusyCores&) = delete;

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> spinners_;
};

}  // namespace sigroktest

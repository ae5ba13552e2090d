// A summary of a capture for drawing it at less than a pixel a sample: the samples, and above
// them levels of blocks (64 samples, then 8 blocks of the level below each) that each keep the
// first and last sample byte and the bits that change between two of its samples. A stretch of
// any length is answered from a few blocks, so a pixel column costs the same for 2 samples as
// for 2 million; the levels take about 3 / 56 bytes a sample.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace display {

// What a stretch of samples holds: its first and last byte, and the bits that change between
// two neighbouring samples of the stretch (0: every sample of it is the same).
struct SampleSpan {
  uint8_t first = 0, last = 0, changed = 0;
};

class CaptureSummary {
 public:
  static constexpr size_t kBaseBlock = 64;
  static constexpr size_t kFanOut = 8;

  CaptureSummary() = default;
  explicit CaptureSummary(std::vector<uint8_t> samples);

  size_t size() const { return samples_.size(); }
  const std::vector<uint8_t>& samples() const { return samples_; }

  // Samples [from, to) with from < to <= size().
  SampleSpan Span(size_t from, size_t to) const;
  // The first sample at `from` or later whose byte is not `value`; size() when there is none.
  size_t NextDifferent(size_t from, uint8_t value) const;
  // Bytes the levels take (the samples not counted).
  size_t LevelBytes() const;

 private:
  std::vector<uint8_t> samples_;
  std::vector<size_t> block_;                   // samples a block of each level spans
  std::vector<std::vector<SampleSpan>> level_;  // level k: block_[k] samples a block
};

}  // namespace display

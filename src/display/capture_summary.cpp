#include "display/capture_summary.h"

namespace display {

namespace {

// The span of two neighbouring stretches, a before b.
SampleSpan Join(const SampleSpan& a, const SampleSpan& b) {
  return {a.first, b.last, static_cast<uint8_t>(a.changed | b.changed | (a.last ^ b.first))};
}

}  // namespace

CaptureSummary::CaptureSummary(std::vector<uint8_t> samples) : samples_(std::move(samples)) {
  const size_t n = samples_.size();
  if (n < kBaseBlock) return;
  // Level 0: whole blocks of kBaseBlock samples; a tail shorter than a block stays unsummed.
  std::vector<SampleSpan> base(n / kBaseBlock);
  for (size_t b = 0; b < base.size(); ++b) {
    const uint8_t* s = samples_.data() + b * kBaseBlock;
    uint8_t changed = 0;
    for (size_t k = 1; k < kBaseBlock; ++k) changed |= static_cast<uint8_t>(s[k] ^ s[k - 1]);
    base[b] = {s[0], s[kBaseBlock - 1], changed};
  }
  block_.push_back(kBaseBlock);
  level_.push_back(std::move(base));
  while (level_.back().size() >= kFanOut) {
    const std::vector<SampleSpan>& below = level_.back();
    std::vector<SampleSpan> up(below.size() / kFanOut);
    for (size_t b = 0; b < up.size(); ++b) {
      SampleSpan s = below[b * kFanOut];
      for (size_t k = 1; k < kFanOut; ++k) s = Join(s, below[b * kFanOut + k]);
      up[b] = s;
    }
    block_.push_back(block_.back() * kFanOut);
    level_.push_back(std::move(up));
  }
}

SampleSpan CaptureSummary::Span(size_t from, size_t to) const {
  SampleSpan s{samples_[from], samples_[from], 0};
  size_t k = from + 1;
  while (k < to) {
    // The largest block that starts at k and ends by `to`; else one sample.
    int level = -1;
    for (size_t l = 0; l < level_.size(); ++l) {
      if (k % block_[l] != 0 || k + block_[l] > to || k / block_[l] >= level_[l].size()) break;
      level = static_cast<int>(l);
    }
    if (level < 0) {
      s = Join(s, {samples_[k], samples_[k], 0});
      ++k;
    } else {
      s = Join(s, level_[static_cast<size_t>(level)][k / block_[static_cast<size_t>(level)]]);
      k += block_[static_cast<size_t>(level)];
    }
  }
  return s;
}

size_t CaptureSummary::NextDifferent(size_t from, uint8_t value) const {
  size_t k = from;
  const size_t n = samples_.size();
  while (k < n) {
    // Skips the largest block from k on that holds only `value`.
    size_t skip = 0;
    for (size_t l = 0; l < level_.size(); ++l) {
      if (k % block_[l] != 0 || k / block_[l] >= level_[l].size()) break;
      const SampleSpan& b = level_[l][k / block_[l]];
      if (b.changed != 0 || b.first != value) break;
      skip = block_[l];
    }
    if (skip > 0) {
      k += skip;
      continue;
    }
    if (samples_[k] != value) return k;
    ++k;
  }
  return n;
}

size_t CaptureSummary::LevelBytes() const {
  size_t bytes = 0;
  for (const std::vector<SampleSpan>& l : level_) bytes += l.size() * sizeof(SampleSpan);
  return bytes;
}

}  // namespace display

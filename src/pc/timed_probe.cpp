/*
 * Formats sample rates, picks one from a list or a stepped range, and measures a signal sample by
 * sample. Counts::Add gathers edges and high samples as they come; Frequency and Duty then work
 * over the whole periods between the first and last rise.
 */
#include "pc/timed_probe.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace pc {

std::string RateText(uint64_t hz) {
  const char* unit[] = {"Hz", "kHz", "MHz", "GHz"};
  int u = 0;
  uint64_t div = 1;
  while (u < 3 && hz >= div * 1000) {
    div *= 1000;
    u++;
  }
  char buf[64];
  if (hz % div == 0) {
    snprintf(buf, sizeof buf, "%llu %s", static_cast<unsigned long long>(hz / div), unit[u]);
  } else {
    // 1500 becomes "1.500000", is trimmed to "1.5" and reads "1.5 kHz".
    std::string s = std::to_string(static_cast<double>(hz) / static_cast<double>(div));
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
    snprintf(buf, sizeof buf, "%s %s", s.c_str(), unit[u]);
  }
  return buf;
}

bool SampleRates::Has(uint64_t hz) const {
  if (!list.empty()) return std::find(list.begin(), list.end(), hz) != list.end();
  // The check against min comes before the unsigned subtraction, which would otherwise wrap.
  return max != 0 && hz >= min && hz <= max && (hz - min) % step == 0;
}

uint64_t SampleRates::Fastest() const {
  // Relies on the list being in ascending order.
  return list.empty() ? max : list.back();
}
uint64_t SampleRates::Slowest() const {
  return list.empty() ? min : list.front();
}

uint64_t SampleRates::NearestToPeriod(double period_us) const {
  if (empty()) return 0;
  // Written as a negation so that NaN also gets the fastest rate.
  if (!(period_us > 0)) return Fastest();
  std::vector<uint64_t> cands;
  if (!list.empty()) {
    cands = list;
  } else {
    // The two steps of the range around the wanted rate.
    double want = 1e6 / period_us;
    if (want <= static_cast<double>(min)) return min;
    if (want >= static_cast<double>(max)) return max;
    uint64_t k =
        static_cast<uint64_t>((want - static_cast<double>(min)) / static_cast<double>(step));
    // The nearest period wins, not the nearest rate. With min and step 100 and a period of 4000
    // us, 250 Hz is wanted: 200 Hz is 1000 us off, 300 Hz about 667, so 300 is chosen.
    for (uint64_t j : {k, k + 1}) {
      uint64_t hz = min + j * step;
      if (hz <= max) cands.push_back(hz);
    }
  }
  uint64_t best = cands.front();
  double best_d = std::fabs(1e6 / static_cast<double>(best) - period_us);
  for (uint64_t hz : cands) {
    double d = std::fabs(1e6 / static_cast<double>(hz) - period_us);
    if (d < best_d) {
      best = hz;
      best_d = d;
    }
  }
  return best;
}

std::string SampleRates::Describe() const {
  if (empty()) return "none";
  if (list.empty())
    return RateText(min) + " .. " + RateText(max) + " in steps of " + RateText(step);
  std::string s;
  for (uint64_t hz : list) s += (s.empty() ? "" : ", ") + RateText(hz);
  return s;
}

void TimedProbe::Counts::Add(bool high) {
  const int64_t i = static_cast<int64_t>(samples++);
  if (i == 0) {
    first_high_ = prev_high_ = high;
    return;
  }
  if (high != prev_high_) {
    if (high != first_high_) ++departures;
    if (high) {
      ++rises;
      // High samples wait in pending_ until the next rise completes their period, so an unfinished
      // last period never counts. Low, high, high, low, high gives rises at 1 and 4 with two high
      // samples between: a third of the rate, 66.7 % duty.
      if (first_rise >= 0) high_between += pending_;
      if (first_rise < 0) first_rise = i;
      last_rise = i;
      pending_ = 0;
    }
  }
  // High samples before the first rise are skipped, as that period's start wasn't seen.
  if (high && first_rise >= 0) ++pending_;
  prev_high_ = high;
}

double TimedProbe::Counts::Frequency() const {
  // Two rises are needed to span one period; with fewer the result is 0.
  if (rises < 2 || last_rise <= first_rise || rate <= 0) return 0;
  return static_cast<double>(rises - 1) * rate / static_cast<double>(last_rise - first_rise);
}

double TimedProbe::Counts::Duty() const {
  if (rises < 2 || last_rise <= first_rise) return 0;
  return 100.0 * static_cast<double>(high_between) / static_cast<double>(last_rise - first_rise);
}

}  // namespace pc

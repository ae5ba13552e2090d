// A small generator of capture files with known traffic, for the decoder tests: a UART line
// (8N1, LSB first, idle high), an I2C write and an SPI transfer (mode 0, chip select low),
// drawn on CH1..CH4 as wavecap stores them (a clear channel bit is the high level).
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace decodetest {

// Sample bytes with the levels of the four channels; the bits outside CH1..CH4 stay at 128
// so that every sample is written with three digits.
struct Lines {
  std::vector<uint8_t> samples;
  bool level[5] = {false, true, true, true, true};  // index 1..4
  void Hold(size_t n) {
    uint8_t b = 128;
    for (int c = 1; c <= 4; ++c)
      if (!level[c]) b |= static_cast<uint8_t>(0x80 >> c);
    samples.insert(samples.end(), n, b);
  }
};

// UART text on `channel`: `idle_bits` of idle before and after each character.
inline std::vector<uint8_t> Uart(const std::string& text, double baud, double period_us,
                                 int channel = 1, double idle_bits = 2) {
  const double bit_us = 1e6 / baud;
  std::vector<std::pair<double, int>> edges;  // time, level
  double t = idle_bits * bit_us;
  for (unsigned char ch : text) {
    int bits[10] = {0};
    for (int k = 0; k < 8; ++k) bits[k + 1] = (ch >> k) & 1;
    bits[9] = 1;
    for (int k = 0; k < 10; ++k) edges.push_back({t + k * bit_us, bits[k]});
    t += (10 + idle_bits) * bit_us;
  }
  const size_t n = static_cast<size_t>(std::ceil(t / period_us));
  Lines l;
  size_t e = 0;
  for (size_t i = 0; i < n; ++i) {
    while (e < edges.size() && edges[e].first <= static_cast<double>(i) * period_us)
      l.level[channel] = edges[e++].second != 0;
    l.Hold(1);
  }
  return l.samples;
}

// An I2C write of `bytes` to the 7-bit `address`, SCL on CH1, SDA on CH2, every acknowledge
// given; `half` samples per half clock.
inline std::vector<uint8_t> I2cWrite(uint8_t address, const std::vector<uint8_t>& bytes,
                                     size_t half = 5) {
  Lines l;
  bool& scl = l.level[1];
  bool& sda = l.level[2];
  l.Hold(4 * half);
  sda = false;  // start: SDA falls while SCL is high
  l.Hold(half);
  scl = false;
  l.Hold(half);
  auto bit = [&](bool v) {
    sda = v;
    l.Hold(half);
    scl = true;
    l.Hold(half);
    scl = false;
  };
  std::vector<uint8_t> all{static_cast<uint8_t>(address << 1)};
  all.insert(all.end(), bytes.begin(), bytes.end());
  for (uint8_t b : all) {
    for (int k = 7; k >= 0; --k) bit(((b >> k) & 1) != 0);
    bit(false);  // the acknowledge
  }
  sda = false;
  l.Hold(half);
  scl = true;  // stop: SDA rises while SCL is high
  l.Hold(half);
  sda = true;
  l.Hold(4 * half);
  return l.samples;
}

// An SPI transfer: CLK on CH1, MOSI on CH2, CS on CH3 (low while active), MISO on CH4; data
// set while the clock is low and read on its rising edge, MSB first.
inline std::vector<uint8_t> SpiTransfer(const std::vector<uint8_t>& mosi,
                                        const std::vector<uint8_t>& miso, size_t half = 4) {
  Lines l;
  l.level[1] = false;
  l.Hold(4 * half);
  l.level[3] = false;
  l.Hold(half);
  for (size_t i = 0; i < mosi.size(); ++i)
    for (int k = 7; k >= 0; --k) {
      l.level[2] = ((mosi[i] >> k) & 1) != 0;
      l.level[4] = ((miso[i] >> k) & 1) != 0;
      l.Hold(half);
      l.level[1] = true;
      l.Hold(half);
      l.level[1] = false;
    }
  l.Hold(half);
  l.level[3] = true;
  l.Hold(4 * half);
  return l.samples;
}

// A capture file's text for the samples.
inline std::string CaptureText(const std::string& period, const std::vector<uint8_t>& samples) {
  std::string text = "WVFM\r\n" + period + "\r\n";
  for (uint8_t s : samples) text += std::to_string(s) + "\r\n";
  return text;
}

}  // namespace decodetest

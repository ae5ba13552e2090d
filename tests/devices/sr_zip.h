// Session files (.sr) made by hand for the tests and the fuzz target: a zip archive of stored
// (uncompressed) members, such as "version", "metadata" and the sample chunks "logic-1-1"...
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace sigroktest {

inline uint32_t Crc32(const std::string& s) {
  uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : s) {
    c ^= b;
    for (int k = 0; k < 8; k++) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return ~c;
}

// The bytes of a zip archive holding `members` (name, content) in order.
inline std::string ZipOf(const std::vector<std::pair<std::string, std::string>>& members) {
  std::string out, central;
  auto u16 = [](std::string& s, uint32_t v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
  };
  auto u32 = [&](std::string& s, uint32_t v) {
    u16(s, v & 0xFFFF);
    u16(s, v >> 16);
  };
  for (const auto& [name, data] : members) {
    const uint32_t at = static_cast<uint32_t>(out.size());
    const uint32_t crc = Crc32(data), size = static_cast<uint32_t>(data.size());
    u32(out, 0x04034b50);
    u16(out, 20);  // version needed
    u16(out, 0);   // flags
    u16(out, 0);   // stored
    u16(out, 0);   // time
    u16(out, 0x21);
    u32(out, crc);
    u32(out, size);
    u32(out, size);
    u16(out, static_cast<uint32_t>(name.size()));
    u16(out, 0);
    out += name + data;
    u32(central, 0x02014b50);
    u16(central, 20);
    u16(central, 20);
    u16(central, 0);
    u16(central, 0);
    u16(central, 0);
    u16(central, 0x21);
    u32(central, crc);
    u32(central, size);
    u32(central, size);
    u16(central, static_cast<uint32_t>(name.size()));
    u16(central, 0);
    u16(central, 0);
    u16(central, 0);
    u16(central, 0);
    u32(central, 0);
    u32(central, at);
    central += name;
  }
  const uint32_t central_at = static_cast<uint32_t>(out.size());
  out += central;
  u32(out, 0x06054b50);
  u16(out, 0);
  u16(out, 0);
  u16(out, static_cast<uint32_t>(members.size()));
  u16(out, static_cast<uint32_t>(members.size()));
  u32(out, static_cast<uint32_t>(central.size()));
  u32(out, central_at);
  u16(out, 0);
  return out;
}

// The metadata of a session file with four logic channels A..D; `extra` lines go into its
// device section after the others (a later key replaces an earlier one).
inline std::string SrMetadata(const std::string& extra = "") {
  return "[global]\nsigrok version=0.5.2\n[device 1]\ncapturefile=logic-1\ntotal probes=4\n"
         "samplerate=1 MHz\ntotal analog=0\nprobe1=A\nprobe2=B\nprobe3=C\nprobe4=D\n"
         "unitsize=1\n" +
         extra;
}

inline bool WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary);
  f << bytes;
  return static_cast<bool>(f);
}

}  // namespace sigroktest

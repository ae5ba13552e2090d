// The window host's keyboard: SDL scan codes (the key's position) to PC scan codes of set 1,
// with the grey keys that send E0 before their make and break codes.
#pragma once

#include <SDL2/SDL_scancode.h>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace hosts {

struct SdlKey {
  SDL_Scancode sdl;
  uint8_t code;  // make code; the break code is code | 80h
  bool grey;     // E0 before make and break
};

// Every key the PC keyboard has, by SDL scan code.
std::span<const SdlKey> SdlKeys();

// The PC key for an SDL scan code, or none (keys the PC keyboard lacks).
std::optional<SdlKey> PcKeyFor(SDL_Scancode sc);

// The bytes of pressing (make) or releasing (break) a key.
std::vector<uint8_t> ScanBytes(const SdlKey& key, bool release);

}  // namespace hosts

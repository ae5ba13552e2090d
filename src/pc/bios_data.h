// The BIOS data area at 40h:0: the offsets the suite uses and their values at machine start.
#pragma once

#include <cstdint>

#include "pc/machine.h"
#include "pc/pc.h"

namespace pc::bda {

constexpr uint16_t kEquipment = 0x10;     // word: installed equipment (interrupt 11h)
constexpr uint16_t kShiftFlags = 0x17;    // byte: shift and lock states
constexpr uint16_t kShiftFlags2 = 0x18;   // byte: keys held down (lock keys)
constexpr uint16_t kKbdHead = 0x1A;       // word: offset of the next key to read
constexpr uint16_t kKbdTail = 0x1C;       // word: offset where the next key is stored
constexpr uint16_t kKbdRing = 0x1E;       // 16 words 1Eh..3Dh: the type-ahead ring
constexpr uint16_t kKbdRingEnd = 0x3E;    // first offset past the ring
constexpr uint16_t kVideoMode = 0x49;     // byte: current video mode
constexpr uint16_t kTickCount = 0x6C;     // dword: timer ticks since midnight
constexpr uint16_t kMidnight = 0x70;      // byte: set when the tick count passed midnight
constexpr uint16_t kFixedDisks = 0x75;    // byte: number of fixed disks
constexpr uint16_t kKbdRingStart = 0x80;  // word: ring start offset
constexpr uint16_t kKbdRingStop = 0x82;   // word: ring end offset (first past the ring)

constexpr uint32_t kTicksPerDay = 0x1800B0;

// Shift flag bits at 40h:17h.
constexpr uint8_t kRightShift = 0x01;
constexpr uint8_t kLeftShift = 0x02;
constexpr uint8_t kCtrl = 0x04;
constexpr uint8_t kAlt = 0x08;
constexpr uint8_t kScrollLock = 0x10;
constexpr uint8_t kNumLock = 0x20;
constexpr uint8_t kCapsLock = 0x40;
constexpr uint8_t kInsert = 0x80;

// The equipment word for these settings: bit 0 and bits 6..7 (count - 1) for the floppy
// drives, bits 4..5 the initial video mode (10b colour 80 columns, 11b monochrome).
uint16_t EquipmentWord(const Config& cfg);

// Writes the start values: keyboard ring empty, shift flags clear, equipment word, video
// mode, tick count 0.
void InitBiosData(Machine& m, const Config& cfg);

}  // namespace pc::bda

namespace pc {

struct BiosData : Machine::PartBase {};

// Writes the BIOS data area's start values; attach it before the devices that use the area.
BiosData& AttachBiosData(Machine& m, const Config& cfg);

}  // namespace pc

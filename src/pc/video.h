// The text video of the virtual PC: one 80x25 text page, the video mode, the cursor, and the
// BIOS video service (interrupt 10h).
//
// The page holds 4000 bytes, character then attribute for each cell, row by row. It sits at
// segment B800h on the colour adapter (text mode 3) and at B000h on the monochrome adapter
// (mode 7). The bytes are relaxed atomics, so a host thread may read the page and the cursor
// while the program writes; a change counter and one damage bit per row tell the host what to
// redraw. The BIOS data area (mode, columns, cursor position and shape) is kept as a copy of
// this part's state for programs that read it there.
//
// Interrupt 10h functions: 00h set mode, 01h cursor shape, 02h/03h cursor position, 06h/07h
// scroll a window up/down, 08h read the cell at the cursor, 09h write a cell CX times,
// 0Eh teletype output, 0Fh read the mode. They always work on the text page, also while the
// graphics mode is set (the graphics layer has its own framebuffer). Other functions do nothing.
#pragma once

#include <atomic>
#include <cstdint>

#include "pc/machine.h"
#include "pc/pc.h"

namespace pc {

class Video : public Machine::PartBase {
 public:
  static constexpr int kColumns = 80;
  static constexpr int kRows = 25;
  static constexpr uint16_t kTextBytes = kColumns * kRows * 2;
  static constexpr uint8_t kModeColourText = 0x03;
  static constexpr uint8_t kModeMonoText = 0x07;
  static constexpr uint8_t kModeGraphics = 0x12;  // 640x480, 16 colours

  Video(Machine& m, bool mono);

  // ---- the text page ----------------------------------------------------------------------
  // Any thread may read; offsets past the page read 0.
  uint8_t ReadText(uint16_t off) const;
  // The program's write to the page: a check point; offsets past the page are ignored.
  void WriteText(uint16_t off, uint8_t v);
  uint16_t text_segment() const { return mono_ ? 0xB000 : 0xB800; }
  bool mono() const { return mono_; }

  // ---- memory as programs address it (segment:offset) -------------------------------------
  // The text page answers in the active text segment, the machine's low memory (BIOS data
  // area) below linear 600h; elsewhere reads give FFh and writes are lost. Check points.
  uint8_t ReadMem(uint16_t seg, uint16_t off);
  void WriteMem(uint16_t seg, uint16_t off, uint8_t v);

  // ---- the video mode ---------------------------------------------------------------------
  uint8_t mode() const { return s_.mode.load(std::memory_order_relaxed); }
  // Text modes (2 and 3 on the colour adapter, 7 on the monochrome one) clear the page to
  // blanks with attribute 07h and home the cursor; 12h is the graphics mode. Other modes are
  // ignored. Writes the mode to 40h:49h.
  void SetMode(uint8_t mode);
  bool is_text_mode() const { return mode() < 4 || mode() == 7; }

  // ---- the cursor -------------------------------------------------------------------------
  struct Cursor {
    uint8_t row = 0, col = 0;    // from 0; may lie outside the screen (then it is not shown)
    uint8_t start = 0, end = 0;  // scan lines as set: bit 5 of start hides the cursor
  };
  Cursor cursor() const;
  // Shown: the off bit is clear, start line <= end line and the position is on the screen.
  bool cursor_visible() const;

  // ---- for hosts (any thread) -------------------------------------------------------------
  // Counts every write to the page and every cursor or mode change.
  uint64_t changes() const { return s_.changes.load(std::memory_order_relaxed); }
  // Rows (bit r = row r, from 0) written since the last call; clears them.
  uint32_t TakeDamage() { return s_.damage.exchange(0, std::memory_order_relaxed); }

  // The BIOS video service, installed at vector 10h by AttachVideo.
  void Interrupt10(Regs& r);

  // Back to the state of a new part: the adapter's text mode, a blank page, the cursor home.
  void Reset();

 private:
  struct State {
    std::atomic<uint8_t> text[kTextBytes];
    std::atomic<uint8_t> mode{0};
    std::atomic<uint8_t> row{0}, col{0}, start{0}, end{0};
    std::atomic<uint64_t> changes{0};
    std::atomic<uint32_t> damage{0};
  };

  void Store(uint16_t off, uint8_t v);  // a write without a check point
  void ApplyMode(uint8_t mode, bool clear);
  void SetCursorPos(uint8_t row, uint8_t col);
  void SetCursorShape(uint8_t start, uint8_t end);
  void Scroll(const Regs& r, bool up);
  void Teletype(uint8_t ch);
  void Changed(uint32_t rows);

  Machine& m_;
  const bool mono_;
  State s_;
};

// Adds the text video to the machine and installs its interrupt 10h handler.
Video& AttachVideo(Machine& m, const Config& cfg);

}  // namespace pc

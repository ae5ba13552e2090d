/*
 * Keeps one 80x25 text page with its cursor and mode, and answers interrupt 10h on it. Program
 * writes to the page go through Store, which ends in Changed, as do cursor and mode changes; a
 * host compares the change count and redraws the rows in the damage mask. The mode and cursor
 * setters also copy their values one way into the BIOS data area. WriteText, ReadMem, WriteMem and
 * SetMode pass the machine's check point first, while Interrupt10 reaches the inner functions
 * without one.
 */
#include "pc/video.h"

#include "pc/bios_data.h"

namespace pc {

namespace {

constexpr uint8_t kBlank = 0x20;
constexpr uint8_t kNormalAttr = 0x07;
constexpr uint32_t kAllRows = (1u << Video::kRows) - 1;

// BIOS data area copies of the video state.
constexpr uint16_t kBdaColumns = 0x4A;      // word: characters per row
constexpr uint16_t kBdaPageSize = 0x4C;     // word: bytes per page
constexpr uint16_t kBdaPageStart = 0x4E;    // word: offset of the active page
constexpr uint16_t kBdaCursorPos = 0x50;    // 8 words: column, row of each page
constexpr uint16_t kBdaCursorShape = 0x60;  // word: end line, start line
constexpr uint16_t kBdaActivePage = 0x62;   // byte
constexpr uint16_t kBdaCrtcPort = 0x63;     // word: 3B4h monochrome, 3D4h colour
constexpr uint16_t kBdaLastRow = 0x84;      // byte: rows - 1

// The offset must lie inside the page. A row takes 160 bytes, so offset 164 gives row 1 and mask
// 2, and the last offset, 3999, gives bit 24.
uint32_t RowBit(uint16_t off) {
  return 1u << (off / (Video::kColumns * 2));
}
uint16_t CellOffset(int row, int col) {
  return uint16_t((row * Video::kColumns + col) * 2);
}

}  // namespace

Video::Video(Machine& m, bool mono) : m_(m), mono_(mono) {
  Reset();
}

void Video::Reset() {
  // The counters are zeroed before ApplyMode, whose own reports then leave the change count at 3
  // and all 25 rows damaged, so a host draws the fresh page.
  s_.changes.store(0, std::memory_order_relaxed);
  s_.damage.store(0, std::memory_order_relaxed);
  ApplyMode(mono_ ? kModeMonoText : kModeColourText, true);
}

// ---- the text page ----------------------------------------------------------------------------

uint8_t Video::ReadText(uint16_t off) const {
  return off < kTextBytes ? s_.text[off].load(std::memory_order_relaxed) : 0;
}

void Video::Store(uint16_t off, uint8_t v) {
  if (off >= kTextBytes) return;
  s_.text[off].store(v, std::memory_order_relaxed);
  Changed(RowBit(off));
}

void Video::WriteText(uint16_t off, uint8_t v) {
  m_.CheckPoint();
  Store(off, v);
}

void Video::Changed(uint32_t rows) {
  // Adds to damage not yet taken, so rows are not lost when a host calls TakeDamage less often
  // than the program writes. A mask of 0 still raises the count.
  s_.damage.fetch_or(rows, std::memory_order_relaxed);
  s_.changes.fetch_add(1, std::memory_order_relaxed);
}

uint8_t Video::ReadMem(uint16_t seg, uint16_t off) {
  m_.CheckPoint();
  // Addresses wrap at 1 MB, and different pairs can meet: B000h:8000h and B800h:0000h both give
  // B8000h, the colour page's first byte.
  const uint32_t linear = (uint32_t(seg) * 16 + off) & 0xFFFFF;
  const uint32_t base = uint32_t(text_segment()) * 16;
  if (linear < 0x600) return m_.Peek8(linear);
  if (linear >= base && linear < base + kTextBytes) return ReadText(uint16_t(linear - base));
  return 0xFF;
}

void Video::WriteMem(uint16_t seg, uint16_t off, uint8_t v) {
  m_.CheckPoint();
  const uint32_t linear = (uint32_t(seg) * 16 + off) & 0xFFFFF;
  const uint32_t base = uint32_t(text_segment()) * 16;
  if (linear < 0x600) {
    // Changes the BIOS data area copy alone: a program that pokes the cursor bytes there does not
    // move the cursor held in s_.
    m_.Poke8(linear, v);
  } else if (linear >= base && linear < base + kTextBytes) {
    Store(uint16_t(linear - base), v);
  }
}

// ---- mode and cursor --------------------------------------------------------------------------

void Video::SetMode(uint8_t mode) {
  m_.CheckPoint();
  ApplyMode(mode, true);
}

void Video::ApplyMode(uint8_t mode, bool clear) {
  const bool text = mono_ ? mode == kModeMonoText : (mode == 2 || mode == kModeColourText);
  // A mode the adapter lacks leaves before anything is stored. Mode 12h passes on both adapters
  // and keeps the text page as it is.
  if (!text && mode != kModeGraphics) return;
  s_.mode.store(mode, std::memory_order_relaxed);
  if (text && clear) {
    for (uint16_t off = 0; off < kTextBytes; off += 2) {
      s_.text[off].store(kBlank, std::memory_order_relaxed);
      s_.text[off + 1].store(kNormalAttr, std::memory_order_relaxed);
    }
  }
  m_.Poke8(Machine::Bda(bda::kVideoMode), mode);
  m_.Poke16(Machine::Bda(kBdaColumns), kColumns);
  m_.Poke16(Machine::Bda(kBdaPageSize), 0x1000);
  m_.Poke16(Machine::Bda(kBdaPageStart), 0);
  m_.Poke8(Machine::Bda(kBdaActivePage), 0);
  m_.Poke16(Machine::Bda(kBdaCrtcPort), mono_ ? 0x3B4 : 0x3D4);
  m_.Poke8(Machine::Bda(kBdaLastRow), kRows - 1);
  // The adapters' power-on cursors: lines 6..7 of 8 (colour), 11..12 of 14 (monochrome).
  SetCursorShape(mono_ ? 0x0B : 0x06, mono_ ? 0x0C : 0x07);
  SetCursorPos(0, 0);
  Changed(kAllRows);
}

void Video::SetCursorPos(uint8_t row, uint8_t col) {
  const uint8_t old_row = s_.row.load(std::memory_order_relaxed);
  s_.row.store(row, std::memory_order_relaxed);
  s_.col.store(col, std::memory_order_relaxed);
  m_.Poke8(Machine::Bda(kBdaCursorPos), col);
  m_.Poke8(Machine::Bda(kBdaCursorPos + 1), row);
  // Both the row the cursor left and the row it entered need redrawing. Rows past 24 have no bit,
  // and testing them first also keeps the shift below 32.
  const uint32_t rows = (old_row < kRows ? 1u << old_row : 0) | (row < kRows ? 1u << row : 0);
  Changed(rows);
}

void Video::SetCursorShape(uint8_t start, uint8_t end) {
  s_.start.store(start, std::memory_order_relaxed);
  s_.end.store(end, std::memory_order_relaxed);
  m_.Poke8(Machine::Bda(kBdaCursorShape), end);
  m_.Poke8(Machine::Bda(kBdaCursorShape + 1), start);
  const uint8_t row = s_.row.load(std::memory_order_relaxed);
  Changed(row < kRows ? 1u << row : 0);
}

Video::Cursor Video::cursor() const {
  Cursor c;
  c.row = s_.row.load(std::memory_order_relaxed);
  c.col = s_.col.load(std::memory_order_relaxed);
  c.start = s_.start.load(std::memory_order_relaxed);
  c.end = s_.end.load(std::memory_order_relaxed);
  return c;
}

bool Video::cursor_visible() const {
  const Cursor c = cursor();
  return !(c.start & 0x20) && (c.start & 0x1F) <= (c.end & 0x1F) && c.row < kRows &&
         c.col < kColumns && is_text_mode();
}

// ---- interrupt 10h ----------------------------------------------------------------------------

void Video::Scroll(const Regs& r, bool up) {
  const int top = r.ch(), left = r.cl();
  const int bottom = r.dh() < kRows ? r.dh() : kRows - 1;
  const int right = r.dl() < kColumns ? r.dl() : kColumns - 1;
  if (top > bottom || left > right) return;
  const int height = bottom - top + 1;
  // AL of 0, or of at least the height, blanks the whole window. Rows 5..9 with AL = 2 give height
  // 5: three rows move and two become blanks with the attribute from BH.
  const int lines = (r.al() == 0 || r.al() >= height) ? height : r.al();
  const uint8_t attr = r.bh();
  // Walks in the direction that reads a row before it is overwritten. Scrolling rows 5..9 up by 2
  // fills 5 from 7, 6 from 8 and 7 from 9; scrolling down starts with 9 from 7.
  for (int i = 0; i < height; ++i) {
    const int row = up ? top + i : bottom - i;        // the row being filled
    const int from = up ? row + lines : row - lines;  // the row moving into it
    for (int col = left; col <= right; ++col) {
      const uint16_t dst = CellOffset(row, col);
      if (i < height - lines) {
        const uint16_t src = CellOffset(from, col);
        Store(dst, ReadText(src));
        Store(dst + 1, ReadText(src + 1));
      } else {
        Store(dst, kBlank);
        Store(dst + 1, attr);
      }
    }
  }
}

void Video::Teletype(uint8_t ch) {
  int row = s_.row.load(std::memory_order_relaxed);
  int col = s_.col.load(std::memory_order_relaxed);
  if (row >= kRows) row = kRows - 1;
  if (col >= kColumns) col = kColumns - 1;
  switch (ch) {
    case 7:  // the bell rings nothing here
      return;
    case 8:
      if (col > 0) --col;
      break;
    case '\r':
      col = 0;
      break;
    case '\n':
      ++row;
      break;
    default:
      // Writes the character byte alone, so it shows in the attribute already in the cell.
      Store(CellOffset(row, col), ch);
      // The wrap is immediate: a character in column 79 of row 24 scrolls the page at once.
      if (++col == kColumns) {
        col = 0;
        ++row;
      }
  }
  if (row == kRows) {
    // The new bottom line takes the attribute of the cell the cursor was on.
    Regs s;
    s.ax = 0x0601;
    // After a wrap col is already 0, so the attribute then comes from the first cell of row 24;
    // after a line feed the column is unchanged.
    s.set_bh(ReadText(CellOffset(kRows - 1, col) + 1));
    s.dx = uint16_t((kRows - 1) << 8 | (kColumns - 1));
    Scroll(s, true);
    row = kRows - 1;
  }
  SetCursorPos(uint8_t(row), uint8_t(col));
}

void Video::Interrupt10(Regs& r) {
  switch (r.ah()) {
    case 0x00:  // set mode; bit 7 of AL keeps the page's contents
      // AL = 83h sets mode 3 and keeps the text, but the cursor still goes home.
      ApplyMode(r.al() & 0x7F, !(r.al() & 0x80));
      break;
    case 0x01:
      SetCursorShape(r.ch(), r.cl());
      break;
    case 0x02:
      if (r.bh() == 0) SetCursorPos(r.dh(), r.dl());
      break;
    case 0x03: {
      const Cursor c = cursor();
      r.dx = r.bh() == 0 ? uint16_t(c.row << 8 | c.col) : 0;
      r.cx = uint16_t(c.start << 8 | c.end);
      break;
    }
    case 0x06:
    case 0x07:
      Scroll(r, r.ah() == 0x06);
      break;
    case 0x08: {
      const Cursor c = cursor();
      if (c.row < kRows && c.col < kColumns) {
        const uint16_t off = CellOffset(c.row, c.col);
        r.ax = uint16_t(ReadText(off + 1) << 8 | ReadText(off));
      } else {
        r.ax = 0;
      }
      break;
    }
    case 0x09: {
      const Cursor c = cursor();
      // The cursor stays where it is. From row 0, column 79 with CX = 3 the cells are 79, 80 and
      // 81, so the last two land at the start of row 1.
      if (c.row >= kRows || c.col >= kColumns) break;
      // Cells follow each other over the row ends, up to the end of the page.
      for (int cell = c.row * kColumns + c.col, n = 0; n < r.cx && cell < kRows * kColumns;
           ++cell, ++n) {
        Store(uint16_t(cell * 2), r.al());
        Store(uint16_t(cell * 2 + 1), r.bl());
      }
      break;
    }
    case 0x0E:
      Teletype(r.al());
      break;
    case 0x0F:
      r.set_al(mode());
      r.set_ah(kColumns);
      r.set_bh(0);
      break;
    default:
      break;
  }
}

Video& AttachVideo(Machine& m, const Config& cfg) {
  Video& v = m.AddPart<Video>(m, cfg.mono);
  m.SetVector(0x10, m.MakeVector([&v](Regs& r) { v.Interrupt10(r); }));
  return v;
}

}  // namespace pc

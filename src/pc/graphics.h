// The 16-colour graphics layer of the virtual PC: a 640x480 framebuffer of colour indices and the
// drawing calls the programs use (bars with fill patterns, styled lines, rectangles, circles,
// copy and XOR modes, pixel read, image save and restore, bitmap and stroked text).
//
// Every pixel holds a colour index 0..15; hosts turn indices into RGB only when presenting. The
// framebuffer is made of relaxed atomic bytes so a host thread may copy it while the program draws.
// All coordinates are screen pixels from (0, 0); everything is clipped at the screen edge. Bars and
// rectangles include both corners, in any corner order. Coordinates and radii beyond +-32767 (the
// range of the PC's 16-bit calls) draw nothing.
//
// Defaults after Open(): colour 15, background 0, solid fill in colour 15, solid lines of
// thickness 1, copy mode, 8x8 bitmap font, horizontal, size 1, justified left / top.
//
// Drawing, text and image calls are check points; setting the drawing state is not. They are
// ignored while the layer is closed; GetPixel then reads 0.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "pc/machine.h"
#include "pc/pc.h"

namespace pc {

// Fill patterns for SetFill.
enum FillPatternId {
  kFillEmpty = 0,       // background colour everywhere
  kFillSolid = 1,       // fill colour everywhere
  kFillLines = 2,       // horizontal lines
  kFillLightSlash = 3,  // thin rising diagonals
  kFillSlash = 4,       // thick rising diagonals
  kFillBackslash = 5,   // thick falling diagonals
  kFillLightBackslash = 6,
  kFillHatch = 7,       // square grid
  kFillCrossHatch = 8,  // diagonal grid
  kFillInterleave = 9,  // alternating pixel pairs
  kFillWideDot = 10,    // sparse dots
  kFillCloseDot = 11,   // dense dots: every other pixel of every other row
  kFillUser = 12,       // the pattern given to SetUserFill
};

// Line styles for SetLineStyle.
enum LineStyleId {
  kLineSolid = 0,
  kLineDotted = 1,
  kLineCentre = 2,
  kLineDashed = 3,
  kLineUser = 4
};

// Text fonts, directions and justifications.
enum TextFontId { kFontBitmap = 0, kFontSmall = 2 };
enum TextDirectionId { kTextHorizontal = 0, kTextVertical = 1 };
enum JustifyId { kJustifyLeft = 0, kJustifyCentre = 1, kJustifyRight = 2 };
enum VJustifyId { kJustifyBottom = 0, kJustifyVCentre = 1, kJustifyTop = 2 };

struct TextSettings {
  int font = kFontBitmap;
  int direction = kTextHorizontal;
  int size = 1;
  int horiz = kJustifyLeft;
  int vert = kJustifyTop;
  bool operator==(const TextSettings&) const = default;
};

// A piece of a drawn text that still shows: a run of its characters whose pixels are as they
// were drawn, or all recoloured alike (as an XOR mark over a button recolours them), with
// nothing since drawn in the colour of their strokes between them.
struct ShownText {
  std::string text;                              // cp437, without blanks at either end
  int left = 0, top = 0, right = 0, bottom = 0;  // the box of these characters on the screen
  bool vertical = false;
  bool operator==(const ShownText&) const = default;
};

// Results of Detect() and Open().
constexpr int kAdapterVga = 9;         // VGA-class colour adapter
constexpr int kGraphicsNotFound = -2;  // no graphics adapter
constexpr int kGraphicsOpenFailed = -3;

class Graphics : public Machine::PartBase {
 public:
  static constexpr int kWidth = 640;
  static constexpr int kHeight = 480;

  explicit Graphics(Machine& m);

  // ---- adapter and screen ----------------------------------------------------------------
  int Detect();
  int Open();    // 0, or kGraphicsNotFound / kGraphicsOpenFailed
  void Close();  // back to the adapter's text mode (7 on a monochrome screen, else 3)
  bool is_open() const { return s_.open; }
  int MaxX() const { return kWidth - 1; }
  int MaxY() const { return kHeight - 1; }
  int MaxColour() const { return 15; }

  // Test switches: no adapter is found / opening the mode fails.
  bool no_adapter = false;
  bool fail_open = false;

  // ---- drawing state ---------------------------------------------------------------------
  // Colours are taken modulo 16. Out-of-range patterns, styles and modes leave the state as it is.
  void SetColour(int c);
  int Colour() const { return s_.colour; }
  void SetBackground(int c);
  int Background() const { return s_.background; }
  void SetFill(int pattern, int colour);
  void SetUserFill(const uint8_t rows[8], int colour);
  int FillPattern() const { return s_.fill_pattern; }
  int FillColour() const { return s_.fill_colour; }
  // thickness 3 draws three pixels across the line; anything else is 1.
  void SetLineStyle(int style, uint16_t user_pattern, int thickness);
  int LineStyle() const { return s_.line_style; }
  uint16_t LinePattern() const { return s_.line_pattern; }
  int LineThickness() const { return s_.thickness; }
  void SetWriteMode(int mode);  // 0 copy, 1 XOR (lines and rectangles)
  int WriteMode() const { return s_.xor_mode ? 1 : 0; }

  // ---- drawing ---------------------------------------------------------------------------------
  void PutPixel(int x, int y, int c);
  int GetPixel(int x, int y);
  void Line(int x1, int y1, int x2, int y2);
  void Rectangle(int x1, int y1, int x2, int y2);
  void Bar(int x1, int y1, int x2, int y2);
  void Circle(int x, int y, int r);  // outline in the current colour, copy mode
  void Clear();                      // every pixel to the background colour

  // ---- images ----------------------------------------------------------------------------------
  // Saved format: width and height as 16-bit little-endian words, then one byte per pixel, row
  // by row. A rectangle wider or taller than 65535 pixels cannot be saved: its size is 0.
  uint32_t ImageSize(int x1, int y1, int x2, int y2) const;
  void GetImage(int x1, int y1, int x2, int y2, uint8_t* buf);
  // op 0 copies, 1 XORs; any other op copies. Pixels outside the screen are skipped.
  void PutImage(int x, int y, const uint8_t* buf, int op);

  // ---- text ------------------------------------------------------------------------------------
  // font 0 the 8x8 bitmap font, 2 the small stroked font (other fonts are ignored); direction 0
  // horizontal, 1 vertical (reading bottom to top); size 1..10 (clamped).
  void SetTextStyle(int font, int direction, int size);
  void SetJustify(int horiz, int vert);
  TextSettings GetTextSettings() const { return s_.text; }
  void SetTextSettings(const TextSettings& ts);
  // Text along the current direction, justified around (x, y), in the current colour, copy mode.
  void DrawText(int x, int y, const std::string& cp437);
  // The size of the text box as drawn horizontally (along the text / across it).
  int TextWidth(const std::string& cp437) const;
  int TextHeight(const std::string& cp437) const;
  // The texts drawn since the screen was last opened or cleared, as far as they still show,
  // top to bottom and left to right. A text drawn again at the same point in the same style
  // replaces the one drawn there before. A character shows when it lies wholly on the screen
  // and the pixels of its cell still part it from its surroundings as drawn: a bar, a clear or
  // another text over it hides it, a saved image put back over it shows it again. For the
  // program's thread, or a thread it hands the machine to (the headless host between runs).
  std::vector<ShownText> ShownTexts() const;

  // ---- for hosts and snapshots (any thread) ----------------------------------------------------
  // Counts the drawing calls (also those that leave every pixel as it was).
  uint64_t changes() const { return changes_.load(std::memory_order_relaxed); }
  void CopyFrame(uint8_t* out) const;  // kWidth * kHeight colour indices, row by row
  // The picture's generation: it grows at the end of each drawing call that gave a pixel a new
  // colour (and at Reset), and only then, so a program that redraws what is there already
  // leaves it as it was.
  uint64_t generation() const { return generation_.load(std::memory_order_acquire); }
  // Copies into out (a whole frame, as CopyFrame) the rows that changed after generation
  // `since` and sets their flags in rows (others are left as they are); returns the generation
  // the copied rows are complete for, the `since` of the next call. since 0 copies every row.
  uint64_t CopyChangedRows(uint8_t* out, uint64_t since, bool rows[kHeight]) const;

  // Back to the state of a new part: closed, defaults, all pixels 0.
  void Reset();

 private:
  struct State {
    bool open = false;
    int colour = 15;
    int background = 0;
    int fill_pattern = kFillSolid;
    int fill_colour = 15;
    uint8_t user_fill[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    int line_style = kLineSolid;
    uint16_t line_pattern = 0xFFFF;  // the mask in use (the user pattern for style 4)
    int thickness = 1;
    bool xor_mode = false;
    TextSettings text;
  };

  // A pixel sink for one primitive: copy or XOR in one colour.
  struct Pen {
    uint8_t colour;
    bool xor_mode;
  };

  // A drawing call in progress: its new pixels are published when it ends.
  class [[nodiscard]] Drawing {
   public:
    explicit Drawing(Graphics& g) : g_(g) {}
    ~Drawing() { g_.Publish(); }
    Drawing(const Drawing&) = delete;
    Drawing& operator=(const Drawing&) = delete;

   private:
    Graphics& g_;
  };

  Drawing Touch(int64_t cost);  // check point + change counter
  // Pixel i (in row y) takes colour c; a new colour marks the row.
  void Store(int i, int y, uint8_t c) {
    const uint64_t changed = px_[i] != c;
    px_[i] = c;
    fb_[i].store(c, std::memory_order_relaxed);
    marked_[y >> 6] |= changed << (y & 63);
  }
  // Pixels x..x + n - 1 of row y take the colours in c.
  void StoreRun(int x, int y, const uint8_t* c, int n);
  void Mark(int y) { marked_[y >> 6] |= uint64_t{1} << (y & 63); }
  void Fill(uint8_t c);  // every pixel
  // Hands the marked rows to the hosts under a new generation.
  void Publish();
  void Plot(int x, int y, Pen pen);
  void Span(int x1, int x2, int y, Pen pen);
  // Calls emit(x, y) for every pixel of the styled line, clipped to the screen.
  template <class Emit>
  void TraceLine(int64_t x1, int64_t y1, int64_t x2, int64_t y2, uint16_t pattern, int thickness,
                 Emit&& emit) const;
  void DrawLine(int x1, int y1, int x2, int y2, Pen pen);
  void SolidLine(int x1, int y1, int x2, int y2, Pen pen);  // thin and solid, for text strokes
  // Coordinates the layer accepts (the range of the PC's 16-bit calls).
  static bool InPlane(int64_t v) { return v >= -32767 && v <= 32767; }
  const uint8_t* PatternRows() const;
  void DrawBitmapText(int left, int top, const std::string& s, Pen pen);
  void DrawStrokedText(int left, int top, const std::string& s, Pen pen);

  // A text as drawn: where its characters' cells lie and which pixels of its box (clipped to
  // the screen) had the text's colour once it was drawn.
  // A character the font draws nothing for; one wholly on the screen and, unless blank,
  // legible when it was drawn.
  static constexpr uint8_t kBlank = 1, kUsable = 2;
  struct TextRecord {
    uint64_t slot = 0;  // the point and style it was drawn with
    uint64_t seq = 0;   // the order of drawing
    std::string text;
    bool vertical = false;
    int left = 0, top = 0, along = 0, across = 0;  // the box on the screen, unclipped
    std::vector<int> cuts;       // character i spans cuts[i]..cuts[i + 1] - 1 along the text
    std::vector<uint8_t> flags;  // per character: kBlank, kUsable
    int cx1 = 0, cy1 = 0, cx2 = -1, cy2 = -1;  // the box clipped to the screen
    std::vector<uint8_t> inked;                // per pixel of the clipped box, row by row
  };
  void RecordText(int x, int y, int left, int top, const std::string& s);
  void ForgetTexts();
  // The cell of character i on the screen (x1, y1, x2, y2, inclusive).
  static void CellOf(const TextRecord& r, size_t i, int cell[4]);
  // Character i of r still shows; ink is the colour its strokes have now (-1: none known yet).
  bool CellShows(const TextRecord& r, size_t i, int& ink) const;
  // Some character of r shows, not counting those whose cell lies within the box `over`
  // (x1, y1, x2, y2) of a text drawn later.
  bool AnyShows(const TextRecord& r, const int* over = nullptr) const;
  void DropText(size_t i);

  Machine& m_;
  State s_;
  std::unique_ptr<std::atomic<uint8_t>[]> fb_;
  // The same pixels for the program's thread, which compares and reads them without atomics.
  std::unique_ptr<uint8_t[]> px_;
  std::atomic<uint64_t> changes_{0};
  // The rows drawn on since the last Publish (program thread only), the generation each row
  // changed in last, and the newest generation.
  uint64_t marked_[(kHeight + 63) / 64] = {};
  std::unique_ptr<std::atomic<uint64_t>[]> row_generation_;
  std::atomic<uint64_t> generation_{1};
  // The texts drawn (program thread), and where each slot's text is in texts_.
  std::vector<TextRecord> texts_;
  std::unordered_map<uint64_t, size_t> text_slots_;
  size_t prune_at_ = 0;     // texts_ is pruned when it grows to this (or kFirstPrune)
  size_t text_pixels_ = 0;  // the pixels of their boxes, at most (pruned beyond a limit)
  uint64_t text_seq_ = 0;
  TextRecord spare_;
};

Graphics& AttachGraphics(Machine& m, const Config& cfg);

// The graphics part's picture for a screen snapshot: the framebuffer's colour indices, w x h,
// row by row, while the layer is open; false when the machine has no open layer.
bool GraphicsFrameForSnapshot(Machine& m, std::vector<uint8_t>& indices, int& w, int& h);

}  // namespace pc

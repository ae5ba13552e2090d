/*
 * Paints the analyser's static screen and its toolbar on the graphics screen, and repaints the
 * four level squares when the input changes. DrawMainScreen lays the background and frames first,
 * then calls DrawChannelPanel and DrawButton on top of them. DrawButton builds a button in layers,
 * face, then icon, then label, from constant tables of coordinates relative to the button's
 * corner. Positions, enabled flags and the last levels painted sit in one shared toolbar state,
 * which other code reaches through Toolbar(). The public drawing functions paint nothing when
 * there is no graphics screen.
 */
#include "display/main_screen.h"

#include <initializer_list>
#include <string>
#include <utility>

#include "analyser/hardware.h"
#include "analyser/shared_state.h"
#include "pc/graphics.h"
#include "pc/port_byte.h"
#include "uilib/graphics_screen.h"
#include "uilib/mouse.h"

namespace display {

namespace {

ToolbarState g_toolbar;

constexpr int kBlack = 0, kBlue = 1, kRed = 4, kGrey = 7, kDarkGrey = 8, kLightCyan = 11;
constexpr int kYellow = 14, kWhite = 15;

// A line of an icon, relative to the button's corner.
struct Segment {
  // Two end points when passed to Lines, two opposite corners when passed to Boxes.
  int x1, y1, x2, y2;
};

constexpr Segment kPulse[] = {
    {10, 30, 10, 20}, {10, 20, 20, 20}, {20, 20, 20, 30}, {20, 30, 30, 30}};
// Each segment starts where the one before it ended, so the eight lines join into one square wave
// of two pulses.
constexpr Segment kPulseTrain[] = {{10, 30, 10, 20}, {10, 20, 20, 20}, {20, 20, 20, 30},
                                   {20, 30, 30, 30}, {30, 30, 30, 20}, {30, 20, 40, 20},
                                   {40, 20, 40, 30}, {40, 30, 50, 30}};
constexpr Segment kArrowLeft[] = {{10, 30, 50, 30}, {10, 30, 20, 20}, {10, 30, 20, 40}};
constexpr Segment kArrowRight[] = {{10, 30, 50, 30}, {50, 30, 40, 20}, {50, 30, 40, 40}};
// The last entry is the horizontal bar inside the lens: alone it reads as a minus, and
// kPlusUpright crosses it at (35, 25) to make a plus.
constexpr Segment kMagnifierLines[] = {{26, 33, 17, 42}, {27, 34, 18, 43}, {38, 25, 32, 25}};
constexpr Segment kPlusUpright = {35, 28, 35, 22};
constexpr Segment kTimeMarks[] = {{10, 30, 10, 20}, {20, 20, 20, 30}};
constexpr Segment kDiskAndArrow[] = {{32, 24, 54, 24}, {54, 24, 49, 19}, {54, 24, 49, 29}};
constexpr Segment kDiskBoxesLoad[] = {{8, 10, 30, 35}, {14, 25, 25, 34}, {16, 27, 19, 34}};
constexpr Segment kArrowAndDisk[] = {{4, 24, 26, 24}, {26, 24, 21, 19}, {26, 24, 21, 29}};
constexpr Segment kDiskBoxesStore[] = {{34, 10, 56, 35}, {40, 25, 51, 34}, {42, 27, 45, 34}};
constexpr Segment kPrinterBoxes[] = {{5, 30, 44, 44}, {35, 33, 40, 42}};
constexpr Segment kPrinterLines[] = {{5, 30, 16, 24},  {48, 24, 55, 24}, {44, 30, 55, 24},
                                     {44, 44, 55, 38}, {55, 24, 55, 38}, {15, 27, 45, 27},
                                     {15, 27, 20, 17}, {45, 27, 50, 17}, {20, 17, 50, 17}};
constexpr Segment kPaperLines[] = {{19, 19, 48, 19}, {18, 21, 44, 21}, {16, 23, 43, 23}};
constexpr Segment kDoorHinge[] = {
    {21, 11, 35, 11}, {21, 11, 35, 12}, {21, 11, 35, 13}, {32, 29, 33, 30}};
constexpr Segment kDoorSill[] = {{21, 44, 34, 45}, {21, 44, 34, 46}, {21, 44, 34, 47}};

// The labels: one line at y + 54, or two lines at y + 44 and y + 54.
struct Label {
  const char* first;
  const char* second;  // null for a one-line label
};
// Indexed directly by button number, so the order must match the cases of DrawIcon and entry 0 is
// only a filler.
constexpr Label kLabels[kButtonCount + 1] = {
    {"", nullptr},         {"Trigger", nullptr}, {"Start", nullptr},  {"Left", nullptr},
    {"Right", nullptr},    {"Zoom +", nullptr},  {"Zoom -", nullptr}, {"Scan", nullptr},
    {"Timebase", nullptr}, {"Load", nullptr},    {"Store", nullptr},  {"Print", nullptr},
    {"Byte", "count"},     {"Speed", "Info"},    {"Quit", nullptr}};

pc::Graphics* G() {
  return uilib::Gfx();
}

// Takes segments written at the call, for icons whose coordinates are computed; the template below
// takes the constant tables and deduces their length.
void Lines(pc::Graphics& g, int x, int y, std::initializer_list<Segment> segs) {
  for (const Segment& s : segs) g.Line(x + s.x1, y + s.y1, x + s.x2, y + s.y2);
}
template <size_t N>
void Lines(pc::Graphics& g, int x, int y, const Segment (&segs)[N]) {
  for (const Segment& s : segs) g.Line(x + s.x1, y + s.y1, x + s.x2, y + s.y2);
}
template <size_t N>
void Boxes(pc::Graphics& g, int x, int y, const Segment (&boxes)[N]) {
  for (const Segment& s : boxes) g.Rectangle(x + s.x1, y + s.y1, x + s.x2, y + s.y2);
}

// "?" in the small font, size 8, centred on (x, y).
void QuestionMark(pc::Graphics& g, int x, int y) {
  g.SetTextStyle(pc::kFontSmall, pc::kTextHorizontal, 8);
  g.SetJustify(pc::kJustifyCentre, pc::kJustifyVCentre);
  g.DrawText(x, y, "?");
}

// The lens is centred at (35, 25), the same point where the lines of the sign cross.
void Magnifier(pc::Graphics& g, int x, int y, bool plus) {
  g.Circle(x + 35, y + 25, 10);
  Lines(g, x, y, kMagnifierLines);
  if (plus) Lines(g, x, y, {kPlusUpright});
}

// The white outline relies on the colour DrawIcon has set. The bars use the fill colour and the
// lines the drawing colour, so both are set separately; the lines come last because the bars would
// cover them. The drawing colour is left blue.
void Door(pc::Graphics& g, int x, int y) {
  g.Rectangle(x + 20, y + 10, x + 40, y + 45);
  g.SetFill(pc::kFillSolid, kBlue);
  g.Bar(x + 21, y + 11, x + 35, y + 44);
  g.SetFill(pc::kFillSolid, kGrey);
  g.Bar(x + 35, y + 11, x + 39, y + 44);
  g.SetColour(kGrey);
  Lines(g, x, y, kDoorHinge);
  g.SetColour(kBlue);
  Lines(g, x, y, kDoorSill);
}

// The icon of button n in white, solid one-pixel lines unless the icon says otherwise.
void DrawIcon(pc::Graphics& g, int n, int x, int y) {
  g.SetColour(kWhite);
  g.SetLineStyle(pc::kLineSolid, 0xFFFF, 1);
  switch (n) {
    case 1:
      Lines(g, x, y, kPulse);
      QuestionMark(g, x + 40, y + 24);
      break;
    case 2:
      Lines(g, x, y, kPulseTrain);
      break;
    case 3:
      Lines(g, x, y, kArrowLeft);
      break;
    case 4:
    case 7:
      Lines(g, x, y, kArrowRight);
      break;
    case 5:
    case 6:
      Magnifier(g, x, y, n == 5);
      break;
    case 8:
      Lines(g, x, y, kTimeMarks);
      QuestionMark(g, x + 40, y + 24);
      break;
    case 9:
      Boxes(g, x, y, kDiskBoxesLoad);
      Lines(g, x, y, kDiskAndArrow);
      break;
    case 10:
      Boxes(g, x, y, kDiskBoxesStore);
      Lines(g, x, y, kArrowAndDisk);
      break;
    case 11:
      Boxes(g, x, y, kPrinterBoxes);
      Lines(g, x, y, kPrinterLines);
      // Only the lines on the paper are dotted; the solid style is put back for whatever is drawn
      // next.
      g.SetLineStyle(pc::kLineDotted, 0, 1);
      Lines(g, x, y, kPaperLines);
      g.SetLineStyle(pc::kLineSolid, 0xFFFF, 1);
      break;
    case 12:
      // Three overlapping 10x10 squares, each drawn as four lines.
      for (const auto& [sx, sy] : {std::pair{34, 10}, std::pair{27, 15}, std::pair{20, 20}}) {
        // The squares are outlines without a fill, so the later ones do not hide the earlier: (34,
        // 10)-(44, 20) and (27, 15)-(37, 25) both stay whole where they cross.
        Lines(g, x, y,
              {{sx, sy, sx + 10, sy},
               {sx + 10, sy, sx + 10, sy + 10},
               {sx + 10, sy + 10, sx, sy + 10},
               {sx, sy + 10, sx, sy}});
      }
      break;
    case 14:
      Door(g, x, y);
      break;
    default:
      break;  // 13 has no icon
  }
}

// Sets colour, font and justification itself, because the icons leave different ones behind. The
// offset of 30 is half of kButtonSize, which centres the text on the face.
void DrawLabel(pc::Graphics& g, int n, int x, int y) {
  g.SetColour(kWhite);
  g.SetTextStyle(pc::kFontSmall, pc::kTextHorizontal, 4);
  g.SetJustify(pc::kJustifyCentre, pc::kJustifyVCentre);
  const Label& l = kLabels[n];
  if (l.second == nullptr) {
    g.DrawText(x + 30, y + 54, l.first);
  } else {
    g.DrawText(x + 30, y + 44, l.first);
    g.DrawText(x + 30, y + 54, l.second);
  }
}

// Guards the array accesses: 0 would be a valid index but belongs to no button.
bool IsButton(int n) {
  return n >= 1 && n <= kButtonCount;
}

}  // namespace

// Returns the live state, not a copy: a change made through it takes effect at the next drawing
// call.
ToolbarState& Toolbar() {
  return g_toolbar;
}
void ResetToolbar() {
  // Changes the state only; the screen keeps its old picture until something is drawn again.
  g_toolbar = ToolbarState{};
}

void DrawMainScreen() {
  pc::Graphics* gp = G();
  if (gp == nullptr) return;
  pc::Graphics& g = *gp;
  const int mx = g.MaxX(), my = g.MaxY();
  g.SetLineStyle(pc::kLineSolid, 0xFFFF, 1);
  g.SetFill(pc::kFillSolid, kGrey);
  // Fills the whole screen, so it has to come before everything else.
  g.Bar(0, 0, mx, my);
  g.SetColour(kDarkGrey);
  g.Rectangle(2, 2, mx - 2, my - 2);
  // The frames follow the right edge while the buttons have fixed positions, so the two must
  // agree. With mx = 639 this frame spans columns 565 to 635, around faces at 570 to 630 and their
  // shadows up to 634.
  g.Rectangle(mx - 74, 4, mx - 4, my - 4);    // around button column 2
  g.Rectangle(mx - 142, 4, mx - 72, my - 4);  // around button column 1
  g.Rectangle(10, 98, 262, 132);              // timebase panel, inner edge
  g.SetColour(kWhite);
  g.Rectangle(9, 97, 263, 133);      // timebase panel, outer edge
  g.Rectangle(9, 149, 481, my - 3);  // trace area, outer edge
  g.SetColour(kBlack);
  g.Rectangle(10, 150, 480, my - 4);
  DrawChannelPanel();
  for (int n = 1; n <= kButtonCount; ++n) DrawButton(n);
}

// Covers any icon and label already on the button; DrawButton puts them back, a call to this
// function alone does not.
void DrawButtonFace(int n, int enabled) {
  pc::Graphics* gp = G();
  if (gp == nullptr || !IsButton(n)) return;
  pc::Graphics& g = *gp;
  const int x = g_toolbar.ButtonX[n], y = g_toolbar.ButtonY[n];
  g.SetFill(pc::kFillSolid, kBlack);
  // The shadow is a full square shifted by 4 pixels. The outline and face then cover all of it but
  // a strip at the right and bottom, x + 61 to x + 64 for the right one.
  g.Bar(x + 4, y + 4, x + kButtonSize + 4, y + kButtonSize + 4);
  g.SetColour(kWhite);
  g.Rectangle(x, y, x + kButtonSize, y + kButtonSize);
  if (enabled == 1) {
    g.SetFill(pc::kFillSolid, kDarkGrey);
  } else {
    g.SetFill(pc::kFillCloseDot, kGrey);
  }
  // One pixel smaller on each side, so that the white outline survives.
  g.Bar(x + 1, y + 1, x + kButtonSize - 1, y + kButtonSize - 1);
}

void DrawButton(int n) {
  pc::Graphics* gp = G();
  if (gp == nullptr || !IsButton(n)) return;
  pc::Graphics& g = *gp;
  // Set only once the number and the screen have been checked, so a call that draws nothing leaves
  // the button unmarked.
  g_toolbar.ButtonShown[n] = 1;
  DrawButtonFace(n, g_toolbar.ButtonEnabled[n]);
  const int x = g_toolbar.ButtonX[n], y = g_toolbar.ButtonY[n];
  // Icon and label are white whether or not the button is enabled; only the face tells the two
  // apart.
  DrawIcon(g, n, x, y);
  DrawLabel(g, n, x, y);
}

void DrawChannelPanel() {
  pc::Graphics* gp = G();
  if (gp == nullptr) return;
  pc::Graphics& g = *gp;
  g.SetColour(kWhite);
  g.Rectangle(9, 17, 263, 73);
  g.SetColour(kBlack);
  g.Rectangle(10, 18, 262, 72);
  g.SetFill(pc::kFillSolid, kDarkGrey);
  g.Bar(11, 19, 261, 71);
  g.SetColour(kLightCyan);
  g.SetTextStyle(pc::kFontBitmap, pc::kTextHorizontal, 1);
  g.SetJustify(pc::kJustifyLeft, pc::kJustifyTop);
  // The names start at x = 75, 105, 135 and 165, the left edges of the squares that
  // ShowChannelLevels paints above them.
  for (int i = 1; i <= 4; ++i) g.DrawText(30 * i + 45, 55, "CH" + std::to_string(i));
  g_toolbar.LevelsShown = -1;  // the bar covered the indicators
}

void ShowChannelLevels() {
  pc::Graphics* gp = G();
  if (gp == nullptr) return;
  pc::Graphics& g = *gp;
  const uint8_t sample = analyser::ReadInputPort();
  // A masked byte is never negative, so it cannot equal the -1 that DrawChannelPanel stores, and
  // the first call after the panel is drawn paints the squares.
  const int16_t levels = sample & analyser::kAllChannelsMask;
  if (levels == g_toolbar.LevelsShown) return;
  g_toolbar.LevelsShown = levels;
  // The pointer is hidden only after the early return, so a steady input does not make it flicker
  // and each hide has its matching show.
  uilib::MouseHide();
  for (int i = 1; i <= 4; ++i) {
    const bool high = pc::ChannelHigh(sample, i);
    g.SetFill(pc::kFillSolid, high ? kYellow : kBlack);
    g.Bar(30 * i + 45, 25, 30 * i + 65, 45);
  }
  uilib::MouseShow();
  // The solid grey fill is left behind only after a repaint; an early return keeps the fill as it
  // was.
  g.SetFill(pc::kFillSolid, kGrey);
}

void DrawTitleLine() {
  // Runs before the check for a graphics screen, so the pointer moves even when no title is drawn.
  uilib::MouseMoveTo(1, 1);
  pc::Graphics* gp = G();
  if (gp == nullptr) return;
  pc::Graphics& g = *gp;
  g.SetColour(kRed);
  g.SetTextStyle(pc::kFontSmall, pc::kTextHorizontal, 5);
  g.SetJustify(pc::kJustifyLeft, pc::kJustifyVCentre);
  g.DrawText(12, 7, kTitleLine);
}

}  // namespace display

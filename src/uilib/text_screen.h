// The text screen as the programs write to it: a current text window, current colours and a
// cursor; characters go straight into the text page of the video adapter.
#pragma once

#include <cstdint>
#include <string>

namespace uilib {

struct TextScreenState {
  int x1 = 1, y1 = 1, x2 = 80, y2 = 25;  // the text window, screen columns and rows from 1
  uint8_t attr = 0x07;                   // foreground + 16 * background (+ 128 blink)
  int col = 1, row = 1;                  // cursor, relative to the text window
  int pending_scan = -1;                 // second byte of an extended key, for ReadKey
};
TextScreenState& TextScreen();
void ResetTextScreen();

// Text window: columns x1..x2, rows y1..y2 of the screen; the cursor goes to its top-left cell.
void TextWindow(int x1, int y1, int x2, int y2);
void SetTextColour(int fg);      // bits 0..3 (+ blink when fg >= 16)
void SetTextBackground(int bg);  // bits 4..6
void SetTextAttr(uint8_t attr);
uint8_t TextAttr();
void GotoXY(int col, int row);  // relative to the text window; ignored outside it
int WhereX();
int WhereY();
void WriteText(const std::string& cp437);  // at the cursor; CR, LF, wrap and scroll in the window
void WriteLine(const std::string& cp437 = "");
void ClearWindow();  // the text window in the current background, cursor to 1, 1
void ClearToLineEnd();

// Direct access to a screen cell (columns and rows of the whole screen, from 1).
void PutCell(int col, int row, uint8_t ch, uint8_t attr);
uint8_t CellChar(int col, int row);
uint8_t CellAttr(int col, int row);

// Keyboard through the BIOS service.
bool KeyPressed();
char ReadKey();  // an extended key returns 0, then its scan code at the next call

// Tone and waits.
void Sound(unsigned hz);
void NoSound();
void Delay(unsigned ms);
// A wait of up to ms milliseconds that input ends early, for loops that poll for input between
// short waits: on a real clock the idle CPU halts until input comes, the next timed event or
// the end (a timed event too, so that a halt in the caller's next poll ends there as well).
// Under the virtual clock it is Delay(1), so that a script's time runs as the program polls.
void DelayForInput(unsigned ms);

// Sets the hardware cursor to the text cursor.
void SyncCursor();

}  // namespace uilib

/*
 * Keeps a table of 100 numbered texts and shows the library's boxes, handing over to separate
 * graphics functions when a graphics mode is on. InitMessages has to run before Message can return
 * a text. In text mode the error and information boxes share one drawing routine and one wait
 * loop, and both set Escaped on closing. The printer box instead polls the printer until it is
 * ready or the user cancels.
 */
#include "uilib/messages.h"

#include <array>

#include "pc/machine.h"
#include "rtl/cp437.h"
#include "uilib/lib_state.h"
#include "uilib/mouse.h"
#include "uilib/services.h"
#include "uilib/text_screen.h"
#include "uilib/window_stack.h"

namespace uilib {

namespace {
std::array<std::string, 100> g_messages;

const std::string kGeneralError = "   Allgemeiner Fehler     ";

// Waits for a key or the left button, then for the release; returns true when a key came.
bool WaitKeyOrLeftClick() {
  MouseShow();
  while (!KeyPressed() && (MouseButtons() & 1) == 0) {
  }
  // Without this wait a held button would count as a new click in the next round.
  MouseWaitRelease();
  MouseHide();
  // A key that arrives while the button is still down counts too, and the click is then ignored.
  return KeyPressed();
}

// The loop of the text-mode boxes: Enter or Esc, or a click on "[OK]" ends it.
void TextBoxLoop() {
  for (;;) {
    if (WaitKeyOrLeftClick()) {
      Lib().LastKey = static_cast<uint8_t>(ReadKey());
      if (Lib().LastKey == 13 || Lib().LastKey == 27) return;
      continue;
    }
    int col = 1, row = 1;
    MousePosition(col, row);
    // These are the screen cells of "[OK]": the box starts at 26, 10, its text area at 27, 11, so
    // column 12, row 3 of the box is column 38, row 13.
    if (row == 13 && col >= 38 && col <= 41) return;
  }
}

// Centres a line by adding a space on both sides per round, so the result is 25 or 26 wide: 10
// characters grow to 26, 11 grow to 25. Longer lines are cut to 26.
std::string WidenLine(std::string s) {
  if (s.size() > 26) s.resize(26);
  while (s.size() < 25) s = " " + s + " ";
  return s;
}

void TextBox(const std::string& title, const std::string& line1, const std::string& line2,
             bool info) {
  int kept_col = 1, kept_row = 1;
  MousePosition(kept_col, kept_row);
  Beep(100);
  CursorOff();
  OpenBox(26, 10, 54, 15, 1, title);
  const BoxColours& c = WindowStack().box;
  SetTextColour(c.highlight_fg);
  SetTextBackground(c.highlight_bg);
  WriteAt(12, 3, "[OK]");
  SetTextColour(c.message_fg);
  SetTextBackground(c.normal_bg);
  if (info) {
    WriteAt(2, 1, WidenLine(line1));
    WriteAt(2, 2, WidenLine(line2));
  } else {
    WriteAt(2, 2, line1);
  }
  // MousePosition gives 1, 1 without a mouse; any other position means there is a pointer to put
  // on "[OK]".
  if (kept_col != 1 || kept_row != 1) MouseMoveTo(39, 13);
  TextBoxLoop();
  MouseMoveTo(kept_col, kept_row);
  CloseBox();
  Lib().Escaped = true;
}
}  // namespace

void InitMessages() {
  for (int i = 1; i < 100; ++i) g_messages[i].clear();
  const std::pair<int, std::string> table[] = {
      {0, "   Helpfile not found     "},        {1, "     Keine Einträge       "_cp437},
      {2, "       OT <= UT           "},        {3, "    Maximum erreicht      "},
      {4, "     No Graphdriver       "},        {5, "        sigma = 0         "},
      {6, "     STP.Grösse = 1       "_cp437},  {8, "   Name existiert schon   "},
      {9, "   Fehlerhafte Eingabe    "},        {10, "     Unvollständig        "_cp437},
      {11, "  Keine Änd.d.Gruppengr.  "_cp437}, {12, "      Zuwenig Werte       "},
      {13, "   Keine Meßaufgabe !     "_cp437}, {14, "  Interface Ausgeblendet  "},
      {15, " Anzahl <> n*Gruppengröße "_cp437}, {16, " HEAD.PRT nicht gefundene "},
      {17, "   Attributives Merkmal   "},       {18, "       Anzahl <= 1        "},
      {19, "     Prüfer muß sein      "_cp437}, {20, "     Teil-ID muß sein     "_cp437},
      {21, "       Nennwert ?         "},       {22, " Teile-ID schon vorhanden "},
      {23, " Teilename nicht gefunden "},       {24, " Laufwerk nicht gefunden  "},
      {25, "    Nicht darstellbar     "},       {26, "    Nicht berrechenbar    "},
      {27, "    Keine Punktdaten      "},       {28, "      Zuwenig Daten       "},
      {29, " Fehlerhafter Dateiname   "},       {30, "    Nur im Lernbetrieb    "},
      {31, "  Ungültiger Dateiname    "_cp437}, {99, "     Netzwerkfehler       "},
  };
  // Numbers without an entry here, such as 7, stay empty, and the text-mode ErrorBox then shows
  // the general error.
  for (const auto& [n, text] : table) g_messages[n] = text;
}

std::string Message(int n) {
  return n >= 0 && n < 100 ? g_messages[n] : std::string();
}

void ErrorBox(int n) {
  // Only the low byte counts, so 261 shows message 5.
  const std::string text = Message(n & 0xFF);
  if (IsGraphicsMode()) {
    GraphicsNoticeBox("< Fehler >", text, "", false);
    return;
  }
  TextBox("< Fehler >", text.empty() ? kGeneralError : text, "", false);
}

void InfoBox(const std::string& title, const std::string& line1, const std::string& line2) {
  if (IsGraphicsMode()) {
    GraphicsNoticeBox(title, line1, line2, true);
    return;
  }
  TextBox(title, line1, line2, true);
}

// Returns with the box still open; CloseWait must follow to take it away and end the blinking
// colour.
void ShowWait() {
  OpenBox(30, 10, 50, 15, 1, "");
  SetTextColour(WindowStack().box.message_fg + 16);  // blinking
  WriteAt(5, 2, " BITTE WARTEN ");
}

void CloseWait() {
  CloseBox();
  SetTextColour(WindowStack().box.normal_fg);
  SetTextBackground(WindowStack().box.normal_bg);
}

bool PrinterReady(int port) {
  pc::Regs r;
  // AH = 2 asks the BIOS for the printer status; DX counts ports from 0, so port 1 is passed as 0.
  r.ax = 0x0200;
  r.dx = static_cast<uint16_t>(port - 1);
  pc::M().Int(0x17, r);
  // 90h is "not busy" plus "selected"; a further bit, such as 20h for out of paper, makes the
  // comparison fail.
  return r.ah() == 0x90;
}

bool PrinterErrorBox(int port) {
  if (port < 1 || port > 3) port = 1;
  bool ready = PrinterReady(port);
  if (ready) return true;
  if (IsGraphicsMode()) return GraphicsPrinterErrorBox(port);
  int answer = 0;
  // Each round opens the shadow and the box and closes both again, so a key other than Esc tests
  // the printer anew and redraws the box if it is still not ready.
  while (!ready && answer != 27) {
    OpenWindow(11, 9, 71, 14, 0, "");
    SetTextBackground(0);
    ClearWindow();
    OpenWindow(10, 8, 70, 13, 1, "<Fehler>");
    CursorOff();
    SetTextColour(4);
    SetTextBackground(7);
    ClearWindow();
    Sound(800);
    WriteText("                DRUCKER NICHT EINGESCHALTET                ");
    Delay(200);
    NoSound();
    WriteLine();
    SetTextColour(0);
    WriteText("Drucker einschalten und eine Taste betätigen <ESC>=Abbruch>"_cp437);
    // The buttons of the poll that ended the wait: a second poll would miss a quick click.
    int buttons = 0;
    while (!KeyPressed() && (buttons = MouseButtons()) == 0 && !PrinterReady(port)) {
    }
    if (KeyPressed()) {
      answer = static_cast<unsigned char>(ReadKey());
      if (answer == 0) ReadKey();  // an extended key is one answer, not two
    } else if (buttons & 2) {
      answer = 27;
    }
    ready = PrinterReady(port);
    CloseWindow();
    CloseWindow();
  }
  // Esc or the right button wins even if the printer became ready in the same round.
  return answer == 27 ? false : ready;
}

}  // namespace uilib

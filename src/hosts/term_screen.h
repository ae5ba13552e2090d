// The terminal's picture of the text screen: a shadow of what the terminal shows and the
// escape sequences that bring it up to date, rewriting only the cells that changed.
//
// Characters are code page 437 shown as UTF-8; colours are the 16 ANSI colours (SGR 30-37 and
// 90-97 for the foreground, 40-47 for the background, 100-107 for the bright backgrounds the
// monochrome mapping never uses), blinking as SGR 5 and the monochrome underline as SGR 4.
#pragma once

#include <string>

#include "hosts/host_common.h"

namespace hosts {

struct TermShadow {
  TextScreen shown;    // what the terminal shows now
  bool valid = false;  // false: the terminal's contents are unknown (repaint everything)
  bool cursor_known = false;
};

// The escape sequences that make a terminal of term_rows x term_cols, showing `shadow`, show
// `next`; the cells beyond the terminal's size are left out. Updates the shadow.
std::string RenderText(const TextScreen& next, TermShadow& shadow, int term_rows, int term_cols);

// The SGR sequence for an attribute ("\x1b[0;97;44m" for white on blue).
std::string SgrFor(uint8_t attr, bool mono);

// What a terminal of term_rows x term_cols shows while it is smaller than the text screen: the
// terminal cleared and a notice, word-wrapped and centred, that asks to enlarge it to at least
// 80x25 and tells its present size; the cursor hidden. Leaves the shadow invalid.
std::string SizeNotice(int term_rows, int term_cols, TermShadow& shadow);

}  // namespace hosts

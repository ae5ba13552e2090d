/*
 * Turns the difference between a text screen and the shadow of what the terminal last received
 * into one string of escape sequences. RenderText compares cells row by row, using MoveTo, SgrFor
 * and AppendUtf8 to build the output, then settles the cursor and stores the new picture in the
 * shadow. SizeNotice draws over the same terminal, so it marks the shadow unknown and the next
 * RenderText repaints in full. Nothing here writes to the terminal: the shadow stays true only if
 * the caller sends each returned string, in order.
 */
#include "hosts/term_screen.h"

#include <algorithm>
#include <vector>

#include "rtl/cp437_table.h"

namespace hosts {

namespace {

// PC colour order (blue, green, cyan, red ...) to ANSI order (red, green, yellow, blue ...).
constexpr int kAnsiOf[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Unchanged cells between two changed ones that are cheaper to rewrite than to jump over.
constexpr int kBridge = 4;

// Zero becomes a space so that the cell still takes up a column. Three bytes are the longest form:
// 0x2588 gives E2 96 88.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp == 0) cp = ' ';
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

void MoveTo(std::string& out, int row, int col) {
  out += "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(col + 1) + "H";
}

}  // namespace

std::string SgrFor(uint8_t attr, bool mono) {
  const CellLook l = LookOf(attr, mono);
  // The leading 0 clears blink and underline left by the previous attribute, so each sequence
  // stands on its own. Foreground 15 gives 90 + 7 = 97, background 1 gives 40 + 4 = 44.
  std::string s = "\x1b[0;";
  s += std::to_string(l.fg < 8 ? 30 + kAnsiOf[l.fg] : 90 + kAnsiOf[l.fg - 8]);
  s += ";";
  s += std::to_string(l.bg < 8 ? 40 + kAnsiOf[l.bg] : 100 + kAnsiOf[l.bg - 8]);
  if (l.blink) s += ";5";
  if (l.underline) s += ";4";
  s += "m";
  return s;
}

std::string RenderText(const TextScreen& next, TermShadow& shadow, int term_rows, int term_cols) {
  constexpr int kCols = TextScreen::kCols;
  const int rows = std::min(TextScreen::kRows, term_rows);
  const int cols = std::min(kCols, term_cols);
  std::string out;
  // A change of mono gives the same attribute bytes another look, so equal cells prove nothing
  // then.
  const bool all = !shadow.valid || shadow.shown.mono != next.mono;
  int last_attr = -1;  // the attribute the terminal draws in now (unknown at the start)
  for (int r = 0; r < rows; ++r) {
    const uint16_t* now = next.cells + r * kCols;
    const uint16_t* was = shadow.shown.cells + r * kCols;
    int c = 0;
    while (c < cols) {
      if (!all && now[c] == was[c]) {
        ++c;
        continue;
      }
      // A run of changed cells, taking in short stretches of unchanged ones.
      int end = c + 1, same = 0;
      // With changes at columns 10 and 15 the four cells between are rewritten in one run; with 10
      // and 16 there are two runs. `end` stays just past the last changed cell, so trailing
      // unchanged cells are not sent.
      for (int k = c + 1; k < cols && same <= kBridge; ++k) {
        if (all || now[k] != was[k]) {
          end = k + 1;
          same = 0;
        } else {
          ++same;
        }
      }
      MoveTo(out, r, c);
      for (int k = c; k < end; ++k) {
        const uint8_t attr = now[k] >> 8;
        if (attr != last_attr) {
          out += SgrFor(attr, next.mono);
          last_attr = attr;
        }
        AppendUtf8(out, rtl::kCp437ToUnicode[now[k] & 0xFF]);
      }
      c = end;
    }
  }
  const bool wrote = !out.empty();
  if (wrote) out += "\x1b[0m";
  // The cursor: shown where the program shows it (writing moved the terminal's cursor).
  const bool visible = next.cursor_visible && next.cursor_row < rows && next.cursor_col < cols;
  const bool was_visible = shadow.shown.cursor_visible;
  // A span of 4 or more selects the blinking block, a smaller one the blinking underline: 0 to 7
  // is a block, 6 to 7 an underline.
  const bool block = next.cursor_last - next.cursor_first >= 4;
  const bool was_block = shadow.shown.cursor_last - shadow.shown.cursor_first >= 4;
  if (visible) {
    if (wrote || !shadow.cursor_known || !was_visible ||
        next.cursor_row != shadow.shown.cursor_row || next.cursor_col != shadow.shown.cursor_col)
      MoveTo(out, next.cursor_row, next.cursor_col);
    if (!shadow.cursor_known || !was_visible || block != was_block)
      out += block ? "\x1b[1 q" : "\x1b[3 q";
    if (!shadow.cursor_known || !was_visible) out += "\x1b[?25h";
  } else if (!shadow.cursor_known || was_visible) {
    out += "\x1b[?25l";
  }
  shadow.shown = next;
  // Stores what the terminal really shows: a cursor outside its area counts as hidden, so its
  // return sends position, shape and visibility again.
  shadow.shown.cursor_visible = visible;
  shadow.valid = true;
  shadow.cursor_known = true;
  return out;
}

std::string SizeNotice(int term_rows, int term_cols, TermShadow& shadow) {
  const std::string paragraphs[] = {
      "Please enlarge the terminal to at least " + std::to_string(TextScreen::kCols) + "x" +
          std::to_string(TextScreen::kRows) + " characters.",
      "It is " + std::to_string(term_cols) + "x" + std::to_string(term_rows) + " now."};
  // Each paragraph word-wrapped to the terminal's width; a word wider than that is cut.
  const int width = std::max(1, term_cols);
  std::vector<std::string> lines;
  for (const std::string& text : paragraphs) {
    std::string line;
    size_t pos = 0;
    while (pos < text.size()) {
      size_t end = text.find(' ', pos);
      if (end == std::string::npos) end = text.size();
      const std::string word = text.substr(pos, end - pos).substr(0, width);
      pos = end + 1;
      // The 1 is the joining space. At width 20, "Please enlarge the" (18) cannot take "terminal",
      // while "terminal to at least" fits exactly.
      if (!line.empty() && static_cast<int>(line.size() + 1 + word.size()) > width) {
        lines.push_back(line);
        line.clear();
      }
      line += (line.empty() ? "" : " ") + word;
    }
    if (!line.empty()) lines.push_back(line);
  }
  const int shown = std::min<int>(lines.size(), std::max(1, term_rows));
  // Attributes are reset before clearing because many terminals erase with the current background
  // colour.
  std::string out = "\x1b[0m\x1b[2J\x1b[?25l";
  const int top = std::max(0, (term_rows - shown) / 2);
  for (int i = 0; i < shown; ++i) {
    const int len = static_cast<int>(lines[i].size());
    MoveTo(out, top + i, std::max(0, (term_cols - len) / 2));
    out += lines[i];
  }
  shadow.valid = false;
  shadow.cursor_known = false;
  return out;
}

}  // namespace hosts

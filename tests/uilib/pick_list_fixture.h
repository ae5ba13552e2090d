// A headless machine that runs one list chooser (one run per object) over a list the test sets up,
// plus helpers that read what the graphics chooser shows.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "hosts/headless.h"
#include "pc/graphics.h"
#include "rtl/heap.h"
#include "uilib/graphics_screen.h"
#include "uilib/lib_state.h"
#include "uilib/library_reset.h"
#include "uilib/mouse.h"
#include "uilib/pick_list.h"
#include "uilib/text_screen.h"
#include "uilib/window_stack.h"

namespace wc_test {

struct PickListRun {
  hosts::Headless h;
  // The list: entries 1..n, then padding the chooser must never select.
  std::vector<std::string> entries;
  std::string pad = "PAD";
  int first = 0;
  int rows = 0;
  bool jump = false;                 // JumpByLetters for this call
  int mouse_col = 1, mouse_row = 1;  // where the text-mode pointer is when the chooser opens
  // What the chooser gave back.
  bool returned = false;
  int result = -1;
  bool escaped = false;
  int last_key = -1;
  int rows_after = -1, first_after = -1;
  bool jump_after = true;

  static std::string Numbered(int k) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "Entry %03d", k);
    return buf;
  }
  void NumberedList(int count) {
    entries.clear();
    for (int k = 1; k <= count; ++k) entries.push_back(Numbered(k));
  }

  // Starts the program: the library's start-up, the list, then PickList or PickListText.
  void Open(bool graphics) {
    ASSERT_TRUE(h.Start([this, graphics] {
      uilib::ResetLibraryModules();  // the library's default options among the rest
      uilib::InitWindows();
      uilib::MouseInit();
      uilib::InitColours();
      const int n = static_cast<int>(entries.size());
      for (int k = 1; k <= n + 17 && k <= uilib::kPickMax; ++k) {
        uilib::SetPickItem(k, k <= n ? entries[static_cast<size_t>(k - 1)] : pad);
      }
      uilib::PickState& p = uilib::Pick();
      p.PickCount = static_cast<uint16_t>(n);
      p.PickFirst = first;
      p.PickRows = rows;
      p.JumpByLetters = jump;
      if (graphics) {
        uilib::InitGraphics();
        uilib::MouseStartGraphicsScreen();
        result = uilib::PickList("< Liste >");
      } else {
        uilib::MouseMoveTo(mouse_col, mouse_row);
        result = uilib::PickListText("< Liste >");
      }
      escaped = uilib::Lib().Escaped;
      last_key = uilib::Lib().LastKey;
      rows_after = p.PickRows;
      first_after = p.PickFirst;
      jump_after = p.JumpByLetters;
      returned = true;
    }));
    ASSERT_FALSE(returned) << "the chooser must wait for input";
  }

  void Keys(std::initializer_list<const char*> names) {
    for (const char* k : names) h.Key(k);
  }
  // A left click at driver position (x, y): press, then release.
  void Click(int x, int y, int buttons = 1) {
    h.Mouse(x, y, buttons);
    h.Mouse(x, y, 0);
  }
  // A left click on a text cell (column, row from 1).
  void ClickCell(int col, int row, int buttons = 1) {
    Click((col - 1) * 8, (row - 1) * 8, buttons);
  }

  // Enter, and the chooser's result.
  int Choose() {
    h.Key("Enter");
    EXPECT_TRUE(h.RunUntilIdle());
    EXPECT_TRUE(returned);
    return result;
  }

  // ---- the graphics chooser's picture --------------------------------------------------------
  static constexpr int kRowHeight = 14;

  std::vector<uint8_t> Frame() {
    std::vector<uint8_t> f(pc::Graphics::kWidth * pc::Graphics::kHeight);
    h.machine().Part<pc::Graphics>()->CopyFrame(f.data());
    return f;
  }
  static int At(const std::vector<uint8_t>& f, int x, int y) {
    return f[y * pc::Graphics::kWidth + x];
  }

  // The row whose 14 lines carry the yellow XOR bar: 0 for none, -1 for more than one.
  int CursorRow() {
    const auto f = Frame();
    int found = 0;
    for (int c = 1; c <= 25; ++c) {
      bool bar = true;
      for (int y = 48 + kRowHeight * c; y <= 61 + kRowHeight * c; ++y)
        bar = bar && At(f, 180, y) == (15 ^ 14) && At(f, 435, y) == (15 ^ 14);
      if (bar) found = found == 0 ? c : -1;
    }
    return found;
  }

  // Page row r looks exactly like `text` drawn in blue on the white page (the cursor bar taken
  // off first when it is on that row).
  bool RowShows(int r, const std::string& text) {
    const auto f = Frame();
    pc::Machine scratch{std::make_unique<pc::VirtualClock>()};
    pc::Graphics& g = pc::AttachGraphics(scratch, pc::Config{});
    if (g.Open() != 0) return false;
    g.SetFill(pc::kFillSolid, 15);
    g.Bar(177, 60, 450, 423);
    g.SetColour(1);
    g.SetJustify(pc::kJustifyLeft, pc::kJustifyBottom);
    g.DrawText(183, 60 + kRowHeight * r, text);
    const bool cursor = CursorRow() == r;
    for (int y = 48 + kRowHeight * r; y <= 61 + kRowHeight * r; ++y) {
      for (int x = 177; x <= 450; ++x) {
        int v = At(f, x, y);
        if (cursor && x >= 180 && x <= 435) v ^= 14;
        if (v != g.GetPixel(x, y)) return false;
      }
    }
    return true;
  }

  // How many pixels of colour c the rectangle holds.
  int CountColour(int x1, int y1, int x2, int y2, int c) {
    const auto f = Frame();
    int n = 0;
    for (int y = y1; y <= y2; ++y)
      for (int x = x1; x <= x2; ++x) n += At(f, x, y) == c;
    return n;
  }
};

}  // namespace wc_test

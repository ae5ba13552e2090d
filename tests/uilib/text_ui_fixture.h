// Runs parts of the text-mode UI library as a small program on a headless virtual-clock
// machine whose drive C: is a fresh temporary directory, drives it with keys and the mouse
// and reads the text screen back.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "hosts/headless.h"
#include "pc/dos/dos.h"
#include "pc/pc.h"
#include "pc/speaker.h"
#include "rtl/files.h"
#include "rtl/heap.h"
#include "uilib/help_viewer.h"
#include "uilib/lib_state.h"
#include "uilib/library_options.h"
#include "uilib/library_reset.h"
#include "uilib/messages.h"
#include "uilib/mouse.h"
#include "uilib/text_screen.h"
#include "uilib/window_stack.h"

namespace uitest {

namespace fs = std::filesystem;

// Every cell of the text screen: character * 256 + attribute.
using Cells = std::array<uint16_t, 80 * 25>;

class TextUiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::path(::testing::TempDir()) / "uilib_XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = fs::canonical(tmpl);
    cfg_.drives['C'].host_dir = dir_.string();
    cfg_.start_dir = dir_.string();
    cfg_.printers[0] = "file:" + (dir_ / "lpt1.prn").string();
  }

  void TearDown() override {
    if (h_) h_->Finish();
    h_.reset();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // The library start-ups a program runs: wavecap all four (windows, mouse, messages,
  // colours), the installer windows and mouse, the help compiler windows only.
  enum class Startup { Wavecap, Install, Helpmake };

  // Starts the library with options_, its start-ups and then body as a program, and runs it
  // until it waits for input or ends. Settings in cfg_ and options_ must be made before.
  void Run(std::function<void()> body, Startup startup = Startup::Wavecap) {
    // The program before ends on its own machine, before anything is reset under it.
    if (h_) h_->Finish();
    h_.reset();
    uilib::ResetLibraryModules();
    uilib::SetLibraryOptions(options_);
    h_ = std::make_unique<hosts::Headless>(cfg_);
    if (!h_->machine().Part<pc::Dos>()) pc::AttachDos(h_->machine(), cfg_);
    done_ = false;
    ASSERT_TRUE(h_->Start([this, body = std::move(body), startup] {
      uilib::InitWindows();
      if (startup != Startup::Helpmake) uilib::MouseInit();
      if (startup == Startup::Wavecap) {
        uilib::InitMessages();
        uilib::InitColours();
      }
      body();
      done_ = true;
    }));
  }

  hosts::Headless& host() { return *h_; }
  pc::Speaker& speaker() { return *h_->machine().Part<pc::Speaker>(); }
  bool Done() const { return done_; }

  // Input, then a run until the program waits again.
  void Keys(std::initializer_list<const char*> names) {
    for (const char* k : names) h_->Key(k);
    ASSERT_TRUE(h_->RunUntilIdle());
  }
  void TypeText(const std::string& text) {
    h_->Type(text);
    ASSERT_TRUE(h_->RunUntilIdle());
  }
  // The mouse over text cell (col, row) with these buttons; Click presses and releases.
  void MouseAt(int col, int row, int buttons) {
    h_->Mouse((col - 1) * 8, (row - 1) * 8, buttons);
    ASSERT_TRUE(h_->RunUntilIdle());
  }
  // A program busy while a button is down gets `ms` of virtual time before the release.
  void Click(int col, int row, int buttons = 1, int ms = 30) {
    h_->Mouse((col - 1) * 8, (row - 1) * 8, buttons);
    h_->Wait(ms);
    h_->Mouse((col - 1) * 8, (row - 1) * 8, 0);
    ASSERT_TRUE(h_->RunUntilIdle());
  }

  // Screen text in code page 437: len characters from (col, row).
  std::string Text(int col, int row, int len) const {
    std::string s;
    for (int c = col; c < col + len; ++c) s += static_cast<char>(h_->CharAt(c, row));
    return s;
  }
  uint8_t Attr(int col, int row) const { return h_->AttrAt(col, row); }
  Cells Screen() const {
    Cells cells{};
    for (int r = 1; r <= 25; ++r)
      for (int c = 1; c <= 80; ++c)
        cells[(r - 1) * 80 + c - 1] = static_cast<uint16_t>(h_->CharAt(c, r) << 8 | Attr(c, r));
    return cells;
  }
  // Hertz of every tone that started since the machine was built.
  std::vector<unsigned> Tones() const {
    std::vector<unsigned> hz;
    for (const pc::SpeakerEvent& e : h_->machine().Part<pc::Speaker>()->log())
      if (e.hz != 0) hz.push_back(e.hz);
    return hz;
  }

  // Program side: fills every cell with its own character and attribute, so that any cell a
  // window leaves wrong shows.
  static void FillScreen() {
    for (int r = 1; r <= 25; ++r)
      for (int c = 1; c <= 80; ++c)
        uilib::PutCell(c, r, static_cast<uint8_t>('!' + (r * 80 + c) % 90),
                       static_cast<uint8_t>((r * 7 + c) % 127 + 1));
  }

  // Program side: every cell of the screen.
  static Cells Capture() {
    Cells cells{};
    for (int r = 1; r <= 25; ++r)
      for (int c = 1; c <= 80; ++c)
        cells[(r - 1) * 80 + c - 1] =
            static_cast<uint16_t>(uilib::CellChar(c, r) << 8 | uilib::CellAttr(c, r));
    return cells;
  }

  // A help file of 73-byte records: the length byte, then the line padded to 72 characters.
  void WriteHelpFile(const std::string& name, const std::vector<std::string>& lines,
                     int length_byte = 72) {
    std::ofstream out(dir_ / name, std::ios::binary);
    for (const std::string& line : lines) {
      std::string rec(73, ' ');
      rec[0] = static_cast<char>(length_byte);
      rec.replace(1, std::min<size_t>(line.size(), 72), line.substr(0, 72));
      out << rec;
    }
  }
  void WriteRawFile(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
  }

  fs::path dir_;
  pc::Config cfg_;
  uilib::LibraryOptions options_;  // the library's defaults unless a test says otherwise
  std::unique_ptr<hosts::Headless> h_;
  bool done_ = false;
};

}  // namespace uitest

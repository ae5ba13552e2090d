// Runs the help compiler's code as a program on a headless virtual-clock machine whose drive C:
// is a fresh temporary directory (the start directory), drives it with keys and reads the text
// screen and the files back.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "helpmake/file_select.h"
#include "helpmake/help_compiler.h"
#include "helpmake/helpmake_main.h"
#include "hosts/headless.h"
#include "pc/dos/dos.h"
#include "pc/pc.h"
#include "rtl/files.h"
#include "rtl/halt.h"
#include "rtl/heap.h"
#include "uilib/lib_state.h"
#include "uilib/library_reset.h"
#include "uilib/text_screen.h"
#include "uilib/window_stack.h"

namespace helpmake::testing {

namespace fs = std::filesystem;

// Screen position of the dialog's list: row r (1..15) is screen row 7 + r; an entry's text
// starts at column 21 (after the space at column 20).
constexpr int kEntryCol = 21;
inline int ListRow(int r) {
  return 7 + r;
}

// A help record as the viewer reads it: length byte 72, the line padded or cut to 72.
inline std::string Record(const std::string& line) {
  std::string r(1, static_cast<char>(72));
  r += line.substr(0, 72);
  r.resize(73, ' ');
  return r;
}

class HelpmakeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::path(::testing::TempDir()) / "helpmake_XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = fs::canonical(tmpl);
    fs::create_directories(C());
    cfg_.drives['C'].host_dir = C().string();
    cfg_.start_dir = C().string();
  }
  void TearDown() override {
    if (h_) h_->Finish();
    h_.reset();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  fs::path C() const { return dir_ / "c"; }

  // Builds the machine from cfg_ and runs body as the program until it first waits for a key
  // or ends. `before` runs on the machine first (to set test faults).
  void Run(std::function<void()> body, std::function<void(pc::Machine&)> before = nullptr) {
    if (h_) h_->Finish();
    h_.reset();
    h_ = std::make_unique<hosts::Headless>(cfg_);
    ASSERT_TRUE(Dos().Problems().empty());
    if (before) before(h_->machine());
    errors_.clear();
    ASSERT_TRUE(h_->Start([this, body = std::move(body)] {
      uilib::ResetLibraryModules();
      ResetHelpCompiler();
      ResetFileSelect();
      rtl::SetErrorOutput([this](const std::string& line) { errors_.push_back(line); });
      uilib::SetLibraryOptions(kLibraryOptions);
      body();
    }));
  }
  // The whole program, as helpmake runs it.
  void RunHelpmake() { Run(HelpmakeMain); }

  hosts::Headless& H() { return *h_; }
  pc::Dos& Dos() { return *h_->machine().Part<pc::Dos>(); }

  // Keys by name, then a run until the program waits again or ends.
  void Keys(std::initializer_list<const char*> names) {
    for (const char* k : names) h_->Key(k);
    ASSERT_TRUE(h_->RunUntilIdle());
  }
  void Repeat(const char* name, int n) {
    for (int i = 0; i < n; ++i) h_->Key(name);
    ASSERT_TRUE(h_->RunUntilIdle());
  }
  void TypeText(const std::string& text) {
    h_->Type(text);
    ASSERT_TRUE(h_->RunUntilIdle());
  }

  // n screen characters (cp437) from column col of a row, and the attribute of a cell.
  std::string Cells(int col, int row, int n) const {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>(h_->CharAt(col + i, row));
    return s;
  }
  uint8_t Attr(int col, int row) const { return h_->AttrAt(col, row); }
  // The 14 characters of list row r.
  std::string Entry(int r) const { return Cells(kEntryCol, ListRow(r), 14); }
  // List row r is highlighted: the space and the entry in white on magenta.
  bool Highlighted(int r) const {
    for (int c = kEntryCol - 1; c < kEntryCol + 14; ++c)
      if (Attr(c, ListRow(r)) != kMarkerAttr) return false;
    return true;
  }
  // The current directory of the current drive as DOS shows it ("C:\SUB").
  std::string CurrentDir() {
    std::string dir;
    Dos().GetCurrentDir(0, dir);
    return std::string(1, static_cast<char>('A' + Dos().CurrentDrive())) + ":\\" + dir;
  }

  static void WriteFile(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
  }
  static std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // The names of the host directory's entries, sorted.
  static std::vector<std::string> Names(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  static constexpr uint8_t kMarkerAttr = 15 + 16 * 5;
  static constexpr uint8_t kWindowAttr = 1 + 16 * 7;

  fs::path dir_;
  pc::Config cfg_;
  std::unique_ptr<hosts::Headless> h_;
  std::vector<std::string> errors_;  // run-time error messages
};

}  // namespace helpmake::testing

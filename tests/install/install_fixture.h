// A virtual PC with DOS drives on a temporary host directory, running installer code on the
// headless host: C: holds the distribution directory C:\DIST (the start directory), D: is a
// second disk for targets on another drive.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "hosts/headless.h"
#include "install/copy_files.h"
#include "install/critical_error.h"
#include "install/main_flow.h"
#include "install/steps.h"
#include "pc/bios_data.h"
#include "pc/dos/dos.h"
#include "pc/pc.h"
#include "pc/speaker.h"
#include "rtl/files.h"
#include "rtl/halt.h"
#include "rtl/heap.h"
#include "uilib/lib_state.h"
#include "uilib/library_reset.h"
#include "uilib/text_screen.h"
#include "uilib/window_stack.h"

namespace install::testing {

namespace fs = std::filesystem;

class InstallFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("wc_install_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(C() / "DIST");
    fs::create_directories(D());
    cfg_.drives['C'].host_dir = C().string();
    cfg_.drives['D'].host_dir = D().string();
    cfg_.start_dir = (C() / "DIST").string();
  }
  void TearDown() override {
    if (h_) h_->Finish();
    h_.reset();
    fs::remove_all(root_);
  }

  fs::path C() const { return root_ / "c"; }
  fs::path D() const { return root_ / "d"; }
  fs::path Dist() const { return C() / "DIST"; }
  pc::Config& Config() { return cfg_; }

  static void WriteFile(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
  }
  static std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // A file of n bytes whose contents differ from block to block.
  static std::string Pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 40960) & 0xFF);
    return s;
  }

  // Builds the machine and runs body as the installer would after its start-up: window
  // stack, colours, SourceDirectory, the start vectors and the critical-error handler.
  // Returns when the program first waits for a key or ends.
  void Run(std::function<void()> body) {
    if (h_) h_->Finish();
    h_.reset();
    h_ = std::make_unique<hosts::Headless>(cfg_);
    pc::Machine& m = h_->machine();
    if (!m.Part<pc::Speaker>()) pc::AttachSpeaker(m, cfg_);
    if (!m.Part<pc::Dos>()) pc::AttachDos(m, cfg_);
    ASSERT_TRUE(m.Part<pc::Dos>()->Problems().empty());
    h_->Start([body = std::move(body)] {
      uilib::ResetLibraryModules();
      uilib::SetLibraryOptions(kLibraryOptions);
      uilib::InitWindows();
      ResetInstallState();
      ResetCopyState();
      ResetCriticalError();
      ChooseInstallColours();
      SnapshotStartVectors();
      Install().SourceDirectory = rtl::GetDir(0);
      InstallCriticalErrorHandler();
      body();
    });
  }

  hosts::Headless& H() { return *h_; }
  pc::Dos& Dos() { return *h_->machine().Part<pc::Dos>(); }
  // Lets the program take the queued keys.
  void Go() { ASSERT_TRUE(H().RunUntilIdle()); }
  // n screen characters (cp437) from column col of a row.
  std::string Cells(int col, int row, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>(h_->CharAt(col + i, row));
    return s;
  }
  // Tones of 220 Hz the program sounded (the library's beep).
  int Beeps() {
    int n = 0;
    for (const auto& e : h_->machine().Part<pc::Speaker>()->log()) n += e.hz == 220;
    return n;
  }

  fs::path root_;
  pc::Config cfg_;
  std::unique_ptr<hosts::Headless> h_;
};

}  // namespace install::testing

// The three programs run whole, in-process, on the headless host: wavecap, helpmake and the
// (German) installer, each on a virtual PC whose drives C: and D: are fresh temporary
// directories. Tests queue keys, set the DOS layer's test faults between two steps and look at
// the files, the screen, the exit code and the run-time's error line afterwards.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "acquisition/capture.h"
#include "analyser/hardware.h"
#include "analyser/keyboard_extension.h"
#include "analyser/shared_state.h"
#include "display/file_chooser.h"
#include "display/main_screen.h"
#include "display/read_command.h"
#include "display/time_cursor.h"
#include "display/traces.h"
#include "helpmake/file_select.h"
#include "helpmake/help_compiler.h"
#include "helpmake/helpmake_main.h"
#include "hosts/headless.h"
#include "install/copy_files.h"
#include "install/critical_error.h"
#include "install/main_flow.h"
#include "install/password.h"
#include "install/settings.h"
#include "install/steps.h"
#include "pc/dos/dos.h"
#include "pc/pc.h"
#include "pc/speaker.h"
#include "rtl/files.h"
#include "rtl/halt.h"
#include "rtl/heap.h"
#include "uilib/graphics_screen.h"
#include "uilib/help_viewer.h"
#include "uilib/lib_state.h"
#include "uilib/mouse.h"
#include "uilib/pick_list.h"
#include "uilib/text_screen.h"
#include "uilib/window_stack.h"
#include "wavecap/program.h"
#include "wavecap/reset.h"

namespace e2e {

namespace fs = std::filesystem;

enum class Program { Wavecap, Helpmake, Install };

inline const char* NameOf(Program p) {
  return p == Program::Wavecap ? "wavecap" : p == Program::Helpmake ? "helpmake" : "install";
}

// The state every module of the three programs keeps, as a fresh process has it.
inline void ResetPrograms() {
  wavecap::ResetAnalyserModules();
  helpmake::ResetHelpCompiler();
  helpmake::ResetFileSelect();
  install::ResetInstallState();
  install::ResetCopyState();
  install::ResetCriticalError();
  install::ResetPassword();
  install::ResetMainFlow();
  install::ResetSettings();
}

// The program's whole main body.
inline std::function<void()> MainOf(Program p) {
  switch (p) {
    case Program::Wavecap:
      return [] {
        // A time base is set, so that Start captures without asking for one first.
        analyser::Analyser().acq.Timebase = 1.0;
        analyser::Analyser().acq.SampleCount = 1000;
        wavecap::WavecapMain();
      };
    case Program::Helpmake:
      return helpmake::HelpmakeMain;
    case Program::Install:
      return install::InstallMain;
  }
  return [] {};
}

inline void Put(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}
inline std::string Get(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
// The host names in a directory (files and directories), sorted.
inline std::vector<std::string> Names(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}
// A capture file of `count` samples (period 1 us).
inline std::string CaptureText(int count, uint8_t sample) {
  std::string s = "WVFM\r\n     1.000\r\n";
  for (int k = 0; k < count; ++k) s += std::to_string(sample) + "\r\n";
  return s;
}
// A help file of 73-byte records, one per line.
inline std::string HelpRecords(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) {
    std::string r = l.substr(0, 72);
    r.resize(72, ' ');
    s += static_cast<char>(72) + r;
  }
  return s;
}

class ProgramFixture : public ::testing::Test {
 protected:
  void SetUp() override { FreshDrives(); }
  void TearDown() override {
    Stop();
    std::error_code ec;
    if (!root_.empty()) fs::remove_all(root_, ec);
  }

  // Empty drives C: and D:, the start directory C:\ and printers that take nothing.
  void FreshDrives() {
    Stop();
    std::error_code ec;
    if (!root_.empty()) fs::remove_all(root_, ec);
    std::string tmpl = (fs::path(::testing::TempDir()) / "e2e_XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    root_ = fs::canonical(tmpl);
    fs::create_directories(C());
    fs::create_directories(D());
    cfg_ = pc::Config{};
    cfg_.drives['C'].host_dir = C().string();
    cfg_.drives['D'].host_dir = D().string();
    cfg_.start_dir = C().string();
    cfg_.printers = {"none", "none", "none"};
  }
  fs::path C() const { return root_ / "c"; }
  fs::path D() const { return root_ / "d"; }

  // Starts the program and runs it until it first waits for input (or ends). `before` runs
  // on the machine first (to set test faults).
  void Start(Program p, const std::function<void()>& before = nullptr) {
    Stop();
    rtl::ResetRuntime();
    errors_.clear();
    h_ = std::make_unique<hosts::Headless>(cfg_);
    pc::Machine& m = h_->machine();
    if (!m.Part<pc::Speaker>()) pc::AttachSpeaker(m, cfg_);
    if (!m.Part<pc::Dos>()) pc::AttachDos(m, cfg_);
    ASSERT_TRUE(Dos().Problems().empty());
    start_vectors_ = m.SnapshotVectors();
    start_mask_ = m.pic().imr;
    if (before) before();
    ASSERT_TRUE(h_->Start([this, main = MainOf(p)] {
      ResetPrograms();
      rtl::SetErrorOutput([this](const std::string& line) { errors_.push_back(line); });
      main();
    }));
  }
  // Ends a program still running (its exit procedures run) and drops the machine.
  void Stop() {
    if (h_) h_->Finish();
    h_.reset();
    ResetPrograms();
    rtl::ResetRuntime();
  }

  // Keys by name ("Enter", "F10", "a"); "=text" types the text. Then the program runs
  // until it waits again or ends.
  void Keys(const std::vector<std::string>& keys) {
    for (const auto& k : keys) {
      if (!k.empty() && k[0] == '=')
        h_->Type(k.substr(1));
      else
        h_->Key(k);
    }
    ASSERT_TRUE(h_->RunUntilIdle()) << "the program is still busy";
  }

  hosts::Headless& H() { return *h_; }
  pc::Machine& M() { return h_->machine(); }
  pc::Dos& Dos() { return *h_->machine().Part<pc::Dos>(); }

  // Every interrupt vector and the interrupt mask as they were before the program started.
  void ExpectMachineAsAtStart() {
    const auto now = M().SnapshotVectors();
    ASSERT_EQ(now.size(), start_vectors_.size());
    for (size_t n = 0; n < now.size(); ++n)
      EXPECT_TRUE(now[n] == start_vectors_[n]) << "interrupt vector " << std::hex << n;
    EXPECT_EQ(int(M().pic().imr), int(start_mask_)) << "interrupt mask";
  }

  // Every file on both drives ("c/DIST/A.BIN") with its contents.
  std::map<std::string, std::string> Files() const {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root_))
      if (e.is_regular_file()) out[fs::relative(e.path(), root_).generic_string()] = Get(e.path());
    return out;
  }

  fs::path root_;
  pc::Config cfg_;
  std::unique_ptr<hosts::Headless> h_;
  std::vector<std::string> errors_;  // the run-time's error lines
  std::vector<pc::Vector> start_vectors_;
  uint8_t start_mask_ = 0;
};

}  // namespace e2e

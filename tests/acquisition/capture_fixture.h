// A virtual-clock machine for the capture and the capture file: DOS with drive C: on a
// temporary directory (the current directory), the graphics screen open, a known calibration
// (1.25 us per port read, 0.01 us per delay step), and a scripted input port.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "acquisition/capture.h"
#include "analyser/capture_file.h"
#include "analyser/hardware.h"
#include "analyser/shared_state.h"
#include "pc/dos/dos.h"
#include "pc/graphics.h"
#include "pc/keyboard.h"
#include "pc/machine.h"
#include "pc/pc.h"
#include "rtl/files.h"
#include "rtl/halt.h"
#include "rtl/heap.h"
#include "uilib/graphics_screen.h"
#include "uilib/lib_state.h"
#include "uilib/mouse.h"
#include "uilib/text_screen.h"
#include "wavecap/reset.h"

namespace acqtest {

namespace fs = std::filesystem;

// The input port: read j (counting from 0) gives script(j); actions can run at chosen reads
// (inside the read, so what they raise is served at the next check point).
struct ScriptedPort : pc::PortDevice {
  pc::Machine* m = nullptr;
  std::function<uint8_t(size_t)> script = [](size_t) { return uint8_t{0}; };
  std::map<size_t, std::function<void()>> at_read;
  std::vector<int64_t> times;     // machine time of each read
  std::vector<uint64_t> changes;  // framebuffer change count at each read
  uint8_t In(uint16_t) override {
    const size_t j = times.size();
    times.push_back(m->Now());
    if (pc::Graphics* g = m->Part<pc::Graphics>()) changes.push_back(g->changes());
    if (auto a = at_read.find(j); a != at_read.end()) a->second();
    return script(j);
  }
  void Out(uint16_t, uint8_t) override {}
  int64_t BusTimeNs() const override { return 1000; }
};

inline void ResetAll() {
  rtl::ResetRuntime();
  wavecap::ResetAnalyserModules();
}

struct CaptureFixture : ::testing::Test {
  fs::path dir;
  pc::Config cfg;
  std::unique_ptr<pc::Machine> m;
  pc::Dos* dos = nullptr;
  ScriptedPort port;

  void SetUp() override {
    ResetAll();
    std::string tmpl = (fs::path(::testing::TempDir()) / "acq_XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = fs::canonical(tmpl);
    cfg.drives['C'].host_dir = dir.string();
    cfg.start_dir = dir.string();
    cfg.printers = {"none", "none", "none"};
    m = pc::CreateMachine(cfg);
    dos = m->Part<pc::Dos>();
    if (dos == nullptr) dos = &pc::AttachDos(*m, cfg);
    port.times.clear();
    port.changes.clear();
    port.at_read.clear();
    port.script = [](size_t) { return uint8_t{0}; };
    port.m = m.get();
    m->MapPorts(cfg.input_port, cfg.input_port, &port);
    uilib::InitGraphics();
    analyser::AnalyserState& a = analyser::Analyser();
    a.cal.PortReadsPerMicrosecond = 0.8;
    a.cal.DelayStepsPerMicrosecond = 100.0;
    a.acq.SampleCount = 1000;
  }
  void TearDown() override {
    ResetAll();
    m.reset();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  static void Put(const fs::path& p, const std::string& content) {
    fs::create_directories(p.parent_path());
    std::ofstream f(p, std::ios::binary);
    f << content;
  }
  static std::string Get(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
  // The lines of a host file without their CR LF.
  static std::vector<std::string> Lines(const fs::path& p) {
    std::vector<std::string> out;
    std::istringstream in(Get(p));
    for (std::string l; std::getline(in, l);) {
      if (!l.empty() && l.back() == '\r') l.pop_back();
      out.push_back(l);
    }
    return out;
  }
  // The sample lines of "log_data" as numbers.
  std::vector<int> Samples() const {
    std::vector<int> out;
    const std::vector<std::string> l = Lines(dir / "log_data");
    for (size_t i = 2; i < l.size(); ++i) out.push_back(std::stoi(l[i]));
    return out;
  }
  pc::Keyboard& Kbd() { return *m->Part<pc::Keyboard>(); }
  // Scan codes that reach the keyboard controller during read j.
  void KeyAtRead(size_t j, std::vector<uint8_t> scans) {
    port.at_read[j] = [this, scans] {
      for (uint8_t s : scans) Kbd().PostScan(s);
    };
  }
};

}  // namespace acqtest

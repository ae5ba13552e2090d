// A machine with DOS on two temporary directories: C: and D:.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "pc/bios_data.h"
#include "pc/dos/dos.h"
#include "pc/machine.h"
#include "pc/pc.h"

namespace dostest {

namespace fs = std::filesystem;

inline fs::path MakeTempDir(const std::string& tag) {
  std::string tmpl = (fs::path(::testing::TempDir()) / (tag + "_XXXXXX")).string();
  if (!mkdtemp(tmpl.data())) return {};
  return fs::canonical(tmpl);
}

// One call of interrupt 24h as the handler saw it.
struct CriticalCall {
  uint8_t ah, al;
  uint16_t di;
};

struct DosFixture : ::testing::Test {
  fs::path base, c, d;  // c and d are the drives' host directories, base holds both
  pc::Config cfg;
  std::unique_ptr<pc::Machine> m;
  pc::Dos* dos = nullptr;
  std::vector<CriticalCall> critical;

  void SetUp() override {
    base = MakeTempDir("dos");
    ASSERT_FALSE(base.empty());
    c = base / "c";
    d = base / "d";
    fs::create_directories(c);
    fs::create_directories(d);
    cfg.drives['C'].host_dir = c.string();
    cfg.drives['D'].host_dir = d.string();
    cfg.start_dir = c.string();
    Start();
  }
  void TearDown() override {
    m.reset();
    std::error_code ec;
    fs::permissions(base, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(base, ec);
  }
  // (Re)builds the machine from cfg.
  void Start() {
    m.reset();
    m = std::make_unique<pc::Machine>(std::make_unique<pc::VirtualClock>());
    pc::SetCurrentMachine(m.get());
    pc::AttachBiosData(*m, cfg);
    dos = &pc::AttachDos(*m, cfg);
  }
  // A critical-error handler that records each call and gives the answers in turn (the last
  // one again when they run out); `then` runs at each call (to lift a fault).
  void InstallHandler(std::vector<uint8_t> answers, std::function<void()> then = nullptr) {
    m->SetVector(0x24, m->MakeVector([this, answers, then, n = size_t{0}](pc::Regs& r) mutable {
      critical.push_back({r.ah(), r.al(), r.di});
      if (then) then();
      r.set_al(answers[std::min(n++, answers.size() - 1)]);
    }));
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
  static void MakeReadOnly(const fs::path& p) {
    fs::permissions(p, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
  }
  // Opens, reads all and closes a DOS file; the DOS error code or 0.
  int ReadAll(const std::string& path, std::string& out) {
    int h = -1;
    if (int e = dos->Open(path, pc::Dos::Access::Read, h)) return e;
    out.clear();
    char buf[4096];
    size_t done = 0;
    while (dos->Read(h, buf, sizeof buf, done) == 0 && done > 0) out.append(buf, done);
    return dos->Close(h);
  }
  // Creates a DOS file with the content; the DOS error code or 0.
  int WriteAll(const std::string& path, const std::string& content) {
    int h = -1;
    if (int e = dos->Create(path, h)) return e;
    size_t done = 0;
    const int e = dos->Write(h, content.data(), content.size(), done);
    dos->Close(h);
    return e;
  }
};

}  // namespace dostest

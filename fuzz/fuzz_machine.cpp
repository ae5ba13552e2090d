/*
 * Runs code under test as a small program on one simulated PC that is built once and kept for the
 * whole process. InitFuzzMachine records the fresh machine's vectors and low memory, and
 * RunBounded puts them back before each run. During a run the machine calls back in two ways: Idle
 * feeds the queued keys, and the service hook watches the deadline; both do nothing unless
 * g_fuzz.running is set. Files, keys and between_keys must be set up before RunBounded, which does
 * not empty C: but drops the keys and between_keys at its end.
 */
#include "fuzz/fuzz_machine.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "helpmake/file_select.h"
#include "helpmake/help_compiler.h"
#include "hosts/key_names.h"
#include "install/copy_files.h"
#include "install/critical_error.h"
#include "install/main_flow.h"
#include "install/password.h"
#include "install/settings.h"
#include "install/steps.h"
#include "pc/dos/dos.h"
#include "pc/graphics.h"
#include "pc/keyboard.h"
#include "pc/mouse.h"
#include "pc/pc.h"
#include "pc/printer.h"
#include "pc/speaker.h"
#include "pc/video.h"
#include "rtl/halt.h"
#include "wavecap/reset.h"

namespace fuzz {

namespace fs = std::filesystem;

namespace {

FuzzMachineState g_fuzz;

// Virtual time that passes while the scan codes of one key are on their way.
constexpr int64_t kKeyStepNs = 100000;
constexpr uint32_t kLowMemory = 0x600;

// Runs through atexit, which abort() skips, so after a finding the scratch directory stays on
// disk. The error_code overload keeps a failed removal from throwing during exit.
void RemoveRoot() {
  std::error_code ec;
  if (!g_fuzz.root.empty()) fs::remove_all(g_fuzz.root, ec);
}

void ResetModules() {
  // wavecap's modules and the libraries below them, then the other two programs' own.
  wavecap::ResetAnalyserModules();
  rtl::ResetRuntime();
  helpmake::ResetHelpCompiler();
  helpmake::ResetFileSelect();
  install::ResetInstallState();
  install::ResetPassword();
  install::ResetCopyState();
  install::ResetCriticalError();
  install::ResetMainFlow();
  install::ResetSettings();
}

void ResetMachine() {
  pc::Machine& m = *g_fuzz.machine;
  pc::SetCurrentMachine(&m);
  m.RestoreVectors(g_fuzz.vectors);
  for (uint32_t a = 0; a < kLowMemory; ++a) m.Poke8(a, g_fuzz.low[a]);
  m.pic() = pc::Pic{};
  m.Sti();
  m.NotIdle();
  m.Part<pc::Keyboard>()->Reset();
  m.Part<pc::Video>()->Reset();
  // Opening the graphics screen clears it: only one left open needs the (costly) reset.
  if (m.Part<pc::Graphics>()->is_open()) m.Part<pc::Graphics>()->Reset();
  m.Part<pc::Mouse>()->Reset();
  m.Part<pc::Printer>()->Reset();
  m.Part<pc::Speaker>()->NoSound();
  m.Part<pc::Speaker>()->ClearLog();
  m.Part<pc::Dos>()->Reset();
}

// Anything beside C: in the root was written outside the scratch drive.
void CheckContained() {
  DIR* d = opendir(g_fuzz.root.c_str());
  if (!d) Finding("the scratch directory " + g_fuzz.root + " went away");
  std::string stray;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    // Only the top level of the root is looked at, and "c" must match the directory name
    // InitFuzzMachine gives drive_c.
    if (name != "." && name != ".." && name != "c") stray = name;
  }
  closedir(d);
  if (!stray.empty()) Finding("a file was written outside drive C: " + g_fuzz.root + "/" + stray);
}

}  // namespace

FuzzMachineState& FuzzMachine() {
  return g_fuzz;
}

void FuzzHost::Idle() {
  FuzzMachineState& s = g_fuzz;
  pc::Machine& m = *s.machine;
  if (!s.running) return;
  // A key press is several scan codes: the program is not idle before it has them all.
  if (m.Part<pc::Keyboard>()->queued() > 0) {
    m.AdvanceVirtual(kKeyStepNs);
    return;
  }
  // The empty queue has to end the program here, because front() below needs an element.
  // between_keys therefore does not run at this last wait.
  if (s.keys.empty()) rtl::Halt(0);
  if (s.between_keys) s.between_keys();
  for (uint8_t c : s.keys.front()) m.Part<pc::Keyboard>()->PostScan(c);
  s.keys.pop_front();
  m.NotIdle();
}

void InitFuzzMachine() {
  if (g_fuzz.machine) return;
  const char* tmp = std::getenv("TMPDIR");
  // mkdtemp replaces the six X's in place, so it needs a writable string, and tmpl then holds the
  // real name.
  std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/wcfuzz_XXXXXX";
  if (!mkdtemp(tmpl.data())) Finding("cannot make a scratch directory from " + tmpl);
  g_fuzz.root = fs::canonical(tmpl).string();
  g_fuzz.drive_c = g_fuzz.root + "/c";
  fs::create_directory(g_fuzz.drive_c);
  // WC_FUZZ_KEEP=1 keeps the scratch directory, to look at what the last run left there.
  const char* keep = std::getenv("WC_FUZZ_KEEP");
  if (!keep || std::string(keep) != "1") std::atexit(RemoveRoot);

  pc::Config cfg;
  cfg.virtual_clock = true;
  cfg.drives['C'].host_dir = g_fuzz.drive_c;
  cfg.start_dir = g_fuzz.drive_c;
  cfg.printers = {"none", "none", "none"};
  cfg.probe = "sim";
  g_fuzz.machine = pc::CreateMachine(cfg);
  pc::Machine& m = *g_fuzz.machine;
  if (!m.Part<pc::Dos>()->Problems().empty()) Finding(m.Part<pc::Dos>()->Problems().front());
  m.SetHostLink(&g_fuzz.host);
  m.AddServiceHook([] {
    if (!g_fuzz.running) return;
    if (g_fuzz.machine->Now() >= g_fuzz.deadline_ns)
      Finding("the program was still busy when its virtual time ran out");
    g_fuzz.machine->ScheduleAt(g_fuzz.deadline_ns);
  });
  // Taken before any program has run; ResetMachine copies this state back at the start of each
  // run.
  g_fuzz.vectors = m.SnapshotVectors();
  g_fuzz.low.resize(kLowMemory);
  for (uint32_t a = 0; a < kLowMemory; ++a) g_fuzz.low[a] = m.Peek8(a);
}

std::string HostPath(const std::string& name) {
  return g_fuzz.drive_c + "/" + name;
}

void WriteHostFile(const std::string& name, std::string_view bytes) {
  std::ofstream out(HostPath(name), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) Finding("cannot write the scratch file " + HostPath(name));
}

std::string ReadHostFile(const std::string& name) {
  std::ifstream in(HostPath(name), std::ios::binary);
  // A file that cannot be opened yields no characters, so a missing file and an empty one look the
  // same to the caller.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void ClearDrive() {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(g_fuzz.drive_c, ec)) fs::remove_all(e.path(), ec);
}

void QueueKey(std::string_view name) {
  auto codes = hosts::KeyScanCodes(name);
  if (!codes) Finding("the harness names an unknown key: " + std::string(name));
  g_fuzz.keys.push_back(std::move(*codes));
}

void QueueText(std::string_view text) {
  for (char c : text) {
    auto codes = hosts::TypeScanCodes(c);
    // A character without scan codes is skipped, while QueueKey treats an unknown name as a
    // finding.
    if (codes) g_fuzz.keys.push_back(std::move(*codes));
  }
}

int RunBounded(const std::function<void()>& body, int64_t max_virtual_ms) {
  InitFuzzMachine();
  ResetMachine();
  ResetModules();
  rtl::SetErrorOutput([](const std::string&) {});
  pc::Machine& m = *g_fuzz.machine;
  // The limit counts from the present virtual time, as the clock is not set back between runs. The
  // default of 600000 ms adds 600000000000 ns.
  g_fuzz.deadline_ns = m.Now() + max_virtual_ms * 1000000;
  m.ScheduleAt(g_fuzz.deadline_ns);
  // Set only once the new deadline is in place, since the service hook would otherwise measure
  // against the previous run's.
  g_fuzz.running = true;
  int code = 0;
  try {
    code = rtl::RunProgram(body);
  } catch (const std::exception& e) {
    Finding(std::string("an exception escaped the program: ") + e.what());
  }
  g_fuzz.running = false;
  // A program may end before it has used all its keys; the rest must not be typed into the next
  // run.
  g_fuzz.keys.clear();
  // The callback may refer to the caller's locals, as fuzz_memo's does, so it must not outlive the
  // run.
  g_fuzz.between_keys = nullptr;
  CheckContained();
  return code;
}

[[noreturn]] void Finding(const std::string& what) {
  std::fprintf(stderr, "FINDING: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

// With bytes = 2 the input 34 12 (hex) gives 0x1234 and is shortened by two; 34 alone gives 0x34.
// More than 4 bytes would shift past the 32-bit result.
uint32_t TakeNumber(std::string_view& data, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) {
    if (data.empty()) return v;
    // The inner cast matters where char is signed: 0x80 would otherwise widen to 0xFFFFFF80 and
    // set the higher bytes.
    v |= static_cast<uint32_t>(static_cast<uint8_t>(data.front())) << (8 * i);
    data.remove_prefix(1);
  }
  return v;
}

}  // namespace fuzz

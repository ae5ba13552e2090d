#include "hosts/headless.h"

#include <algorithm>
#include <stdexcept>

#include "devices/devices.h"
#include "devices/snapshot.h"
#include "hosts/host_common.h"
#include "hosts/key_names.h"
#include "pc/bios_data.h"
#include "pc/graphics.h"
#include "pc/keyboard.h"
#include "pc/mouse.h"
#include "pc/video.h"
#include "rtl/cp437.h"
#include "rtl/halt.h"

namespace hosts {

namespace {

constexpr int64_t kMs = 1000000;
// Virtual time an idle poll lets pass while a Wait runs.
constexpr int64_t kIdleStepNs = kMs;
// Virtual time an idle poll lets pass while scan codes of a key are still on their way.
constexpr int64_t kKeyStepNs = 100000;

// The host whose program runs on this thread (only on a CPU thread).
thread_local Headless* tl_cpu_host = nullptr;

// Virtual nanoseconds of a run of ms milliseconds (negative: none; huge: about 30 years).
int64_t RunNs(int64_t ms) {
  return std::clamp<int64_t>(ms, 0, int64_t{1} << 40) * kMs;
}

}  // namespace

Headless::Headless(pc::Config cfg) {
  cfg.virtual_clock = true;
  devices::ConnectDevices(cfg);  // this host's printers and probe, unless cfg brings its own
  m_ = pc::CreateMachine(cfg);
  // The parts this host talks to; the machine builder normally attached them already.
  keyboard_ = m_->Part<pc::Keyboard>();
  if (!keyboard_) {
    if (!m_->Part<pc::BiosData>()) pc::AttachBiosData(*m_, cfg);
    keyboard_ = &pc::AttachKeyboard(*m_, cfg);
  }
  video_ = m_->Part<pc::Video>();
  if (!video_) video_ = &pc::AttachVideo(*m_, cfg);
  mouse_ = m_->Part<pc::Mouse>();
  if (!mouse_) mouse_ = &pc::AttachMouse(*m_, cfg);
  m_->SetHostLink(this);
  m_->AddServiceHook([this] { OnService(); });
}

Headless::~Headless() {
  Finish();
  m_->SetHostLink(nullptr);
}

// ---- running ------------------------------------------------------------------------------

bool Headless::Start(std::function<void()> main, int64_t max_virtual_ms) {
  if (started_) throw std::logic_error("Headless::Start: the program was started already");
  started_ = true;
  mode_ = Mode::UntilIdle;
  deadline_ = m_->Now() + RunNs(max_virtual_ms);
  timed_out_ = false;
  {
    std::lock_guard<std::mutex> g(mu_);
    cpu_turn_ = true;
  }
  cpu_ = std::thread([this, main = std::move(main)] { CpuMain(main); });
  std::unique_lock<std::mutex> lk(mu_);
  cv_.wait(lk, [this] { return !cpu_turn_; });
  return !timed_out_;
}

bool Headless::RunUntilIdle(int64_t max_virtual_ms) {
  if (!started_ || finished_) return true;
  return Resume(Mode::UntilIdle, m_->Now() + RunNs(max_virtual_ms));
}

void Headless::Wait(int64_t ms) {
  if (!started_ || finished_) return;
  Resume(Mode::Wait, m_->Now() + RunNs(ms));
}

int Headless::Finish() {
  if (!started_) return -1;
  if (!finished_ && !input_.empty()) RunUntilIdle();  // input queued before the end is read
  if (!finished_) {
    quit_ = true;
    ended_by_input_end_ = true;
    Resume(mode_, deadline_);
  }
  if (!joined_) {
    cpu_.join();
    joined_ = true;
  }
  return exit_code_;
}

bool Headless::Resume(Mode mode, int64_t deadline) {
  mode_ = mode;
  deadline_ = deadline;
  timed_out_ = false;
  std::unique_lock<std::mutex> lk(mu_);
  cpu_turn_ = true;
  cv_.notify_all();
  cv_.wait(lk, [this] { return !cpu_turn_; });
  return !timed_out_;
}

void Headless::CpuMain(std::function<void()> main) {
  tl_cpu_host = this;
  AfterResume();
  int code = 255;
  try {
    code = rtl::RunProgram(WithPrinterClose(std::move(main)));
  } catch (const std::exception& e) {
    error_ = e.what();
  } catch (...) {
    error_ = "the program ended with an unknown exception";
  }
  ReportPrinters(*m_);
  tl_cpu_host = nullptr;
  {
    std::lock_guard<std::mutex> g(mu_);
    exit_code_ = code;
    finished_ = true;
    cpu_turn_ = false;
  }
  cv_.notify_all();
}

// Hands control to the test thread and blocks until it resumes the program.
void Headless::CpuYield() {
  {
    std::unique_lock<std::mutex> lk(mu_);
    cpu_turn_ = false;
    cv_.notify_all();
    cv_.wait(lk, [this] { return cpu_turn_; });
  }
  if (quit_) rtl::Halt(0);
  AfterResume();
}

void Headless::AfterResume() {
  m_->ScheduleAt(deadline_);
  PostNextInput();
}

void Headless::PostNextInput() {
  if (input_.empty()) return;
  const Input in = std::move(input_.front());
  input_.pop_front();
  if (in.mouse) {
    if (mouse_) mouse_->Post(in.x, in.y, in.buttons);
  } else {
    for (uint8_t c : in.scan) keyboard_->PostScan(c);
  }
  // Input arrived: the program gets its full count of idle polls to notice it.
  m_->NotIdle();
}

void Headless::Idle() {
  if (tl_cpu_host != this) return;
  if (quit_) rtl::Halt(0);
  if (!input_.empty()) {
    PostNextInput();
    return;
  }
  const int64_t now = m_->Now();
  if (mode_ == Mode::UntilIdle) {
    // A key press is several scan codes; the program is not idle before it has them all.
    if (keyboard_->queued() > 0 && now < deadline_) {
      m_->AdvanceVirtual(kKeyStepNs);
      return;
    }
    CpuYield();
    return;
  }
  if (now < deadline_) {
    m_->AdvanceVirtual(std::min(kIdleStepNs, deadline_ - now));
    return;
  }
  CpuYield();
}

// Like Idle, but the clock is never moved: the program measures a signal between its polls.
// A Wait lets it run on its own time up to the deadline (OnService stops it there).
void Headless::Measuring() {
  if (tl_cpu_host != this) return;
  if (quit_) rtl::Halt(0);
  if (!input_.empty()) {
    PostNextInput();
    return;
  }
  // A key press is several scan codes; the program is not waiting before it has them all.
  if (mode_ == Mode::UntilIdle && keyboard_->queued() == 0) CpuYield();
}

// Stops a busy program at the run's deadline (a service pass is scheduled for it).
void Headless::OnService() {
  if (tl_cpu_host != this || quit_) return;
  if (m_->Now() < deadline_) {
    m_->ScheduleAt(deadline_);
    return;
  }
  timed_out_ = mode_ == Mode::UntilIdle;
  CpuYield();
}

bool Headless::WaitsForKeyInterrupt() const {
  if (!started_ || finished_) return false;
  constexpr uint8_t kKeyboardIrq = 0x02;
  const pc::Pic& pic = m_->pic();
  return pic.imr == static_cast<uint8_t>(~kKeyboardIrq) && m_->interrupts_enabled() &&
         ((pic.irr | pic.isr) & kKeyboardIrq) == 0 && keyboard_->queued() == 0;
}

// ---- input --------------------------------------------------------------------------------

void Headless::Key(std::string_view name) {
  auto codes = KeyScanCodes(name);
  if (!codes) throw std::invalid_argument("unknown key name \"" + std::string(name) + "\"");
  input_.push_back({std::move(*codes)});
}

void Headless::Type(std::string_view text) {
  std::vector<Input> keys;
  for (char c : text) {
    auto codes = TypeScanCodes(c);
    if (!codes) {
      throw std::invalid_argument("no key types the character code " +
                                  std::to_string(static_cast<unsigned char>(c)) + " in \"" +
                                  std::string(text) + "\"");
    }
    keys.push_back({std::move(*codes)});
  }
  for (auto& k : keys) input_.push_back(std::move(k));
}

void Headless::Mouse(int x, int y, int buttons) {
  Input in;
  in.mouse = true;
  in.x = x;
  in.y = y;
  in.buttons = buttons;
  input_.push_back(std::move(in));
}

// ---- the screen ---------------------------------------------------------------------------

uint8_t Headless::TextByte(int col, int row, int which) const {
  if (col < 1 || col > kColumns || row < 1 || row > kText) return 0;
  return video_->ReadText(static_cast<uint16_t>(((row - 1) * kColumns + (col - 1)) * 2 + which));
}

uint8_t Headless::CharAt(int col, int row) const {
  return TextByte(col, row, 0);
}
uint8_t Headless::AttrAt(int col, int row) const {
  return TextByte(col, row, 1);
}

std::string Headless::Line(int row) const {
  if (row < 1 || row > kText) return {};
  std::string raw(kColumns, ' ');
  for (int c = 1; c <= kColumns; ++c) {
    const uint8_t ch = CharAt(c, row);
    raw[c - 1] = ch == 0 ? ' ' : static_cast<char>(ch);  // a NUL cell shows as blank
  }
  return rtl::Cp437ToUtf8(raw);
}

std::string Headless::ScreenText() const {
  std::string out;
  for (int r = 1; r <= kText; ++r) {
    if (r > 1) out += '\n';
    out += Line(r);
  }
  return out;
}

bool Headless::ScreenContains(std::string_view text) const {
  return ScreenText().find(text) != std::string::npos;
}

bool Headless::ShowsGraphics() const {
  return !video_->is_text_mode();
}

namespace {

std::vector<pc::ShownText> GraphicsTexts(pc::Machine& m) {
  const pc::Graphics* g = m.Part<pc::Graphics>();
  return g ? g->ShownTexts() : std::vector<pc::ShownText>{};
}

}  // namespace

bool Headless::ShownContains(std::string_view text) const {
  if (!ShowsGraphics()) return ScreenContains(text);
  for (const pc::ShownText& t : GraphicsTexts(*m_)) {
    if (rtl::Cp437ToUtf8(t.text).find(text) != std::string::npos) return true;
  }
  return false;
}

std::string Headless::ShownName() const {
  return ShowsGraphics() ? "graphics screen" : "text screen";
}

std::string Headless::ShownSummary() const {
  std::string out;
  if (ShowsGraphics()) {
    for (const pc::ShownText& t : GraphicsTexts(*m_)) {
      out += "  " + std::to_string(t.left) + "," + std::to_string(t.top) +
             (t.vertical ? " (up): " : ": ") + rtl::Cp437ToUtf8(t.text) + "\n";
    }
    if (out.empty()) return "  (no text)";
    out.pop_back();
    return out;
  }
  for (int r = 1; r <= kText; ++r) {
    std::string line = Line(r);
    line.erase(line.find_last_not_of(' ') + 1);
    if (line.empty()) continue;
    out += (r < 10 ? "   " : "  ") + std::to_string(r) + ": " + line + "\n";
  }
  if (out.empty()) return "  (blank)";
  out.pop_back();
  return out;
}

bool Headless::Snap(const std::string& path) {
  return devices::WriteScreenPng(*m_, path);
}

}  // namespace hosts

#include "display/hardcopy.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "analyser/shared_state.h"
#include "pc/graphics.h"
#include "pc/machine.h"
#include "pc/printer.h"
#include "uilib/graphics_screen.h"
#include "uilib/messages.h"
#include "uilib/text_screen.h"

namespace display {

namespace {

constexpr char kEsc = 0x1B;
constexpr uint8_t kStatusTimeOut = 0x01;
constexpr uint8_t kStatusIoError = 0x08;
constexpr int kBandRows = 8;
constexpr int kPclMarginBytes = 6;  // 48 dots of left margin

// Errors of the device file are kept for IOResult while a hardcopy runs, not fatal.
class QuietIo {
 public:
  QuietIo() = default;
  ~QuietIo() { rtl::IOResult(); }  // an error left over goes before the checks come back
  QuietIo(const QuietIo&) = delete;
  QuietIo& operator=(const QuietIo&) = delete;

 private:
  rtl::IoChecksOff checks_off_;
};

// Opens the printer's device for writing; says so when it cannot be opened.
bool OpenDevice(rtl::TextFile& device, int port) {
  const std::string name = PrinterDeviceName(port);
  rtl::Assign(device, name);
  rtl::Rewrite(device);
  if (rtl::IOResult() == 0) return true;
  uilib::InfoBox("< Info >", "Printer " + name, "cannot be opened");
  return false;
}

// A control character through the device file; flushed at once so that it keeps its place
// among the characters that go through the BIOS.
void DeviceWrite(rtl::TextFile& device, const std::string& s) {
  rtl::WriteText(device, s);
  rtl::Flush(device);
}

// The last control characters of the page; the file is closed unless an error is pending.
void FinishDevice(rtl::TextFile& device, const std::string& s) {
  DeviceWrite(device, s);
  if (rtl::IOResult() == 0) rtl::Close(device);
}

void SendByte(const rtl::TextFile& device, uint8_t b) {
  SendToPrinter(device, std::string(1, static_cast<char>(b)));
}

// Four spaces, the title, CR LF.
void SendTitle(const rtl::TextFile& device, const std::string& title) {
  SendToPrinter(device, "    ");
  SendToPrinter(device, title);
  SendToPrinter(device, "\r\n");
}

}  // namespace

std::string PrinterDeviceName(int port) {
  if (port == 2) return "LPT2";
  if (port == 3) return "LPT3";
  return "PRN";
}

int BiosPrinterNumber(const std::string& device) {
  if (device == "LPT2") return 1;
  if (device == "LPT3") return 2;
  return 0;
}

void SendToPrinter(const rtl::TextFile& device, const std::string& text) {
  pc::Machine& m = pc::M();
  const int printer = BiosPrinterNumber(device.name);
  for (const char ch : text) {
    for (;;) {
      pc::Regs r;
      r.ax = static_cast<uint8_t>(ch);  // function 0: print the character
      r.dx = static_cast<uint16_t>(printer);
      m.Int(0x17, r);
      const uint8_t status = r.ah();
      const bool retry = (status & kStatusTimeOut) && !(status & kStatusIoError);
      // A printer that keeps timing out is a wait for the user; one that takes bytes is work.
      if (!retry) m.NotIdle();
      if (uilib::KeyPressed()) return;
      if (!retry) break;
    }
  }
}

void HardcopyDotMatrix(int port, int background, int passes, const std::string& title) {
  passes = std::clamp(passes, 1, 3);
  QuietIo quiet;
  rtl::TextFile device;
  if (!OpenDevice(device, port)) return;
  pc::Graphics& g = *uilib::Gfx();
  const uilib::GraphicsScreenState& screen = uilib::GraphicsScreen();
  const int columns = screen.max_x + 1;
  const uint8_t nh = static_cast<uint8_t>(columns / 256);
  const uint8_t nl = static_cast<uint8_t>(columns - 256 * nh);

  SendTitle(device, title);
  for (int i = 0; i < 6; ++i) SendToPrinter(device, "\r\n");

  const std::string spacing{kEsc, '3', 0x18};  // line spacing 24/216 inch
  const std::string image{kEsc, '*', 0x04, static_cast<char>(nl), static_cast<char>(nh)};
  std::vector<uint8_t> band(columns);
  for (int j = 0; j < (screen.max_y + 1) / kBandRows; ++j) {
    for (int x = 0; x < columns; ++x) {
      uint8_t b = 0;
      for (int l = 0; l < kBandRows; ++l)
        if (g.GetPixel(x, kBandRows * j + l) != background) b |= 0x80 >> l;
      band[x] = b;
    }
    for (int p = 0; p < passes; ++p) {
      SendToPrinter(device, spacing);
      SendToPrinter(device, image);
      for (const uint8_t b : band) SendByte(device, b);
      DeviceWrite(device, "\r");
    }
    DeviceWrite(device, "\n");
  }
  FinishDevice(device, std::string{kEsc, '@'});  // printer reset
}

void HardcopyPcl(int port, int background, const std::string& title) {
  QuietIo quiet;
  rtl::TextFile device;
  if (!OpenDevice(device, port)) return;
  pc::Graphics& g = *uilib::Gfx();
  const uilib::GraphicsScreenState& screen = uilib::GraphicsScreen();
  const int bytes = (screen.max_y + 1) / 8;

  SendTitle(device, title);
  for (int i = 0; i < 6; ++i) SendToPrinter(device, "\n");
  SendToPrinter(device, std::string(1, kEsc) + "*t75R");   // 75 dpi
  SendToPrinter(device, std::string(1, kEsc) + "*r528S");  // 528 dots wide

  // Raster row x is screen column x, from the bottom row up: a quarter turn clockwise.
  std::vector<uint8_t> row(bytes);
  for (int x = 0; x <= screen.max_x; ++x) {
    for (int n = 0; n < bytes; ++n) {
      uint8_t b = 0;
      for (int k = 0; k < 8; ++k)
        if (g.GetPixel(x, screen.max_y - 8 * n - k) != background) b |= 0x80 >> k;
      row[n] = b;
    }
    SendToPrinter(device, std::string(1, kEsc) + "*b66W");
    for (int i = 0; i < kPclMarginBytes; ++i) SendByte(device, 0);
    for (const uint8_t b : row) SendByte(device, b);
  }
  FinishDevice(device, "\f");
}

namespace {

// Whether the printer of the port is in error after a job that failed. Asked of the printer
// part, not through a status call, which would open a device again between jobs.
bool JobFailed(int port) {
  pc::Printer* p = pc::M().Part<pc::Printer>();
  return p && p->JobFailed(BiosPrinterNumber(PrinterDeviceName(port)));
}

// The user has seen the printer's error and given up: the printer is initialised, so that the
// next Print tries it again.
void ResetPrinter(int port) {
  pc::Regs r;
  r.ax = 0x0100;
  r.dx = static_cast<uint16_t>(BiosPrinterNumber(PrinterDeviceName(port)));
  pc::M().Int(0x17, r);
}

// The printer box until the printer is ready or the user gives up (then the printer is reset).
bool PrinterBox(int port) {
  const bool failed = JobFailed(port);
  if (uilib::PrinterErrorBox(port)) return true;
  if (failed || JobFailed(port)) ResetPrinter(port);
  return false;
}

}  // namespace

void PrintCommand() {
  const analyser::HardwareSettings& hw = analyser::Analyser().hw;
  if (!PrinterBox(hw.PrinterPort)) return;
  if (hw.LaserPrinter)
    HardcopyPcl(hw.PrinterPort, kHardcopyBackground, kHardcopyTitle);
  else
    HardcopyDotMatrix(hw.PrinterPort, kHardcopyBackground, 1, kHardcopyTitle);
  // A page that failed (or a command of an earlier job that ended with an error meanwhile)
  // brings the printer box at once.
  if (JobFailed(hw.PrinterPort)) PrinterBox(hw.PrinterPort);
}

}  // namespace display

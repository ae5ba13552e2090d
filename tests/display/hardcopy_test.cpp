#include "display/hardcopy.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "analyser/shared_state.h"
#include "display/main_screen.h"
#include "display/overview.h"
#include "printer_probe_fixture.h"
#include "uilib/text_screen.h"

namespace {

using printer_probe_test::Frame;
using printer_probe_test::kH;
using printer_probe_test::kW;
using Bytes = std::vector<uint8_t>;
using Fault = pc::Printer::Fault;

constexpr int kBack = display::kHardcopyBackground;

Bytes B(const std::string& s) {
  return Bytes(s.begin(), s.end());
}

// A stream read back: the title line, the data bytes of each band or raster row, and the
// picture they print (true: a dot).
struct Decoded {
  std::string title;
  std::vector<Bytes> lines;  // dot-matrix: 60 bands of 640 columns; PCL: 640 rows of 60 bytes
  std::vector<bool> dots = std::vector<bool>(kW * kH);
};

// Reads the stream from `pos`, failing the test at the first byte that is not where the
// layout puts it.
struct Reader {
  const Bytes& s;
  size_t pos = 0;
  bool Expect(const Bytes& want, const char* what) {
    const bool ok = pos + want.size() <= s.size() &&
                    std::equal(want.begin(), want.end(), s.begin() + static_cast<long>(pos));
    EXPECT_TRUE(ok) << what << " expected at byte " << pos;
    pos += want.size();
    return ok;
  }
  Bytes Take(size_t n) {
    Bytes out;
    for (size_t i = 0; i < n && pos < s.size(); ++i) out.push_back(s[pos++]);
    EXPECT_EQ(out.size(), n) << "the stream ends early";
    return out;
  }
};

Decoded DecodeDotMatrix(const Bytes& s, const std::string& title, int passes) {
  Decoded d;
  Reader r{s};
  std::string head = "    " + title + "\r\n";
  for (int i = 0; i < 6; ++i) head += "\r\n";
  if (!r.Expect(B(head), "four spaces, the title and seven CR LF")) return d;
  d.title = title;
  const Bytes band_head = {0x1B, 0x33, 0x18, 0x1B, 0x2A, 0x04, 0x80, 0x02};
  for (int j = 0; j < kH / 8; ++j) {
    Bytes data;
    for (int p = 0; p < passes; ++p) {
      if (!r.Expect(band_head, "the band line's command")) return d;
      const Bytes pass = r.Take(kW);
      if (p > 0) {
        EXPECT_EQ(pass, data) << "pass " << p + 1 << " of band " << j;
      }
      data = pass;
      if (!r.Expect({'\r'}, "CR after the band line")) return d;
    }
    if (!r.Expect({'\n'}, "LF after the band")) return d;
    for (int x = 0; x < kW; ++x)
      for (int l = 0; l < 8; ++l) d.dots[(8 * j + l) * kW + x] = data[x] & (0x80 >> l);
    d.lines.push_back(data);
  }
  r.Expect({0x1B, 0x40}, "the printer reset");
  EXPECT_EQ(r.pos, s.size()) << "bytes after the printer reset";
  return d;
}

Decoded DecodePcl(const Bytes& s, const std::string& title) {
  Decoded d;
  Reader r{s};
  std::string head = "    " + title + "\r\n" + std::string(6, '\n') + "\x1b*t75R\x1b*r528S";
  if (!r.Expect(B(head), "the title, six LF, resolution and width")) return d;
  d.title = title;
  for (int x = 0; x < kW; ++x) {
    if (!r.Expect(B("\x1b*b66W" + std::string(6, '\0')), "the row's command and margin")) return d;
    const Bytes data = r.Take(60);
    for (int n = 0; n < 60; ++n)
      for (int k = 0; k < 8; ++k) d.dots[(kH - 1 - 8 * n - k) * kW + x] = data[n] & (0x80 >> k);
    d.lines.push_back(data);
  }
  r.Expect({'\f'}, "the form feed");
  EXPECT_EQ(r.pos, s.size()) << "bytes after the form feed";
  return d;
}

// The dots a screen should print: every pixel that is not the background colour.
std::vector<bool> Dots(const Frame& f) {
  std::vector<bool> d(kW * kH);
  for (int i = 0; i < kW * kH; ++i) d[i] = f[i] != kBack;
  return d;
}
// The first pixel where two pictures differ, for the failure message.
std::string FirstDifference(const std::vector<bool>& a, const std::vector<bool>& b) {
  for (int i = 0; i < kW * kH; ++i)
    if (a[i] != b[i]) return '(' + std::to_string(i % kW) + ", " + std::to_string(i / kW) + ")";
  return "none";
}
bool AllZero(const std::vector<Bytes>& lines) {
  for (const Bytes& l : lines)
    for (uint8_t b : l)
      if (b) return false;
  return true;
}

// A screen with dots everywhere that differ from their neighbours: the background colour, all
// other colours, a few bars and a text.
void DrawKnownScreen() {
  pc::Graphics& g = *uilib::Gfx();
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const bool dot = ((x * 7) ^ (y * 13) ^ (x / 9)) % 3 == 0;
      g.PutPixel(x, y, dot ? (x + y) & 15 : kBack);
    }
  g.SetFill(pc::kFillSolid, 15);
  g.Bar(100, 100, 180, 130);
  g.SetFill(pc::kFillSolid, kBack);
  g.Bar(300, 200, 400, 300);
  g.SetColour(0);
  g.DrawText(320, 240, "wavecap");
}

void DrawGreyScreen() {
  pc::Graphics& g = *uilib::Gfx();
  g.SetFill(pc::kFillSolid, kBack);
  g.Bar(0, 0, kW - 1, kH - 1);
}

void DrawSinglePixelScreen() {
  DrawGreyScreen();
  uilib::Gfx()->PutPixel(0, kH - 1, 15);
}

struct HardcopyTest : printer_probe_test::PrinterProbeFixture {
  Frame screen;
  // Runs the program: draw, keep the screen, then the hardcopy; expects it to end.
  void Print(std::function<void()> draw, std::function<void()> hardcopy) {
    ASSERT_TRUE(Start([this, draw, hardcopy] {
      draw();
      screen = Snapshot();
      hardcopy();
    }));
    ASSERT_TRUE(host->Finished()) << "the hardcopy waits for input";
    ASSERT_EQ(host->ExitCode(), 0) << host->error();
  }
  const Bytes& Out(int printer) { return Prn().Written(printer); }
};

TEST_F(HardcopyTest, BothStreamsPrintTheScreen) {
  const std::string title = display::kHardcopyTitle;
  struct Case {
    const char* what;
    bool pcl;
    int passes_asked, passes_sent;
  };
  const Case cases[] = {
      {"PCL", true, 0, 0},
      {"dot matrix, one pass", false, 1, 1},
      {"dot matrix, three passes", false, 3, 3},
      {"dot matrix, 0 passes is one", false, 0, 1},
      {"dot matrix, 5 passes are three", false, 5, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NewHost(Config());
    Print(DrawKnownScreen, [&c, &title] {
      if (c.pcl)
        display::HardcopyPcl(1, kBack, title);
      else
        display::HardcopyDotMatrix(1, kBack, c.passes_asked, title);
    });
    const Decoded d =
        c.pcl ? DecodePcl(Out(0), title) : DecodeDotMatrix(Out(0), title, c.passes_sent);
    ASSERT_FALSE(d.title.empty());
    ASSERT_EQ(d.lines.size(), c.pcl ? 640u : 60u);
    EXPECT_TRUE(d.dots == Dots(screen))
        << "first difference at " << FirstDifference(d.dots, Dots(screen));
  }
}

TEST_F(HardcopyTest, WhereTheCornerPixelAndAGreyScreenGo) {
  for (const bool pcl : {true, false}) {
    SCOPED_TRACE(pcl ? "PCL" : "dot matrix");
    for (const bool pixel : {true, false}) {
      SCOPED_TRACE(pixel ? "one white pixel at (0, 479)" : "all dark grey");
      NewHost(Config());
      Print(pixel ? DrawSinglePixelScreen : DrawGreyScreen, [pcl] {
        if (pcl)
          display::HardcopyPcl(1, kBack, "t");
        else
          display::HardcopyDotMatrix(1, kBack, 1, "t");
      });
      Decoded d = pcl ? DecodePcl(Out(0), "t") : DecodeDotMatrix(Out(0), "t", 1);
      ASSERT_EQ(d.lines.size(), pcl ? 640u : 60u);
      if (pixel) {
        // Byte 1 of raster row 1; byte 0 of band 59, row 7.
        Bytes& byte = pcl ? d.lines[0] : d.lines[59];
        EXPECT_EQ(byte[0], pcl ? 0x80 : 0x01);
        byte[0] = 0;
      }
      EXPECT_TRUE(AllZero(d.lines));
    }
  }
}

TEST_F(HardcopyTest, PortsPrintToPrnLpt2AndLpt3) {
  struct Case {
    int port;
    int printer;
    const char* device;
  };
  const Case cases[] = {
      {1, 0, "PRN"}, {2, 1, "LPT2"}, {3, 2, "LPT3"}, {0, 0, "PRN"}, {7, 0, "PRN"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "port " << c.port);
    EXPECT_EQ(display::PrinterDeviceName(c.port), c.device);
    for (const bool pcl : {true, false}) {
      NewHost(Config());
      Print(DrawSinglePixelScreen, [&c, pcl] {
        if (pcl)
          display::HardcopyPcl(c.port, kBack, "t");
        else
          display::HardcopyDotMatrix(c.port, kBack, 1, "t");
      });
      // The BIOS bytes and the device file's control characters reach the same printer.
      for (int n = 0; n < 3; ++n) {
        SCOPED_TRACE(testing::Message() << (pcl ? "PCL" : "dot matrix") << ", printer " << n);
        if (n != c.printer) {
          EXPECT_TRUE(Out(n).empty());
          continue;
        }
        if (pcl)
          DecodePcl(Out(n), "t");
        else
          DecodeDotMatrix(Out(n), "t", 1);
      }
    }
  }
}

// A character that times out goes again until the printer takes it; one with an I/O error is
// dropped and the page goes on.
TEST_F(HardcopyTest, TimeOutsAreRetriedIoErrorsDropped) {
  struct Case {
    const char* what;
    Fault fault;
    int count;
    size_t bytes_lost;
  };
  const Case cases[] = {
      {"five time-outs", Fault::TimeOut, 5, 0},
      {"one I/O error", Fault::IoError, 1, 1},
      {"three I/O errors", Fault::IoError, 3, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NewHost(Config());
    Bytes clean;
    Print(DrawKnownScreen, [this, &c, &clean] {
      display::HardcopyPcl(2, kBack, "t");
      clean = Out(1);
      Prn().SetFault(1, c.fault, c.count);
      display::HardcopyPcl(2, kBack, "t");
    });
    const Bytes& all = Out(1);
    ASSERT_EQ(all.size(), 2 * clean.size() - c.bytes_lost);
    // The first bytes of the page are the spaces before the title.
    EXPECT_TRUE(std::equal(clean.begin() + static_cast<long>(c.bytes_lost), clean.end(),
                           all.begin() + static_cast<long>(clean.size())));
  }
}

// A printer that keeps timing out is tried again and again until a key is pressed. While a
// key is pending, every text ends after the attempt for its first character: the rest of the
// page goes out at once, incomplete, and the key stays for the toolbar input.
TEST_F(HardcopyTest, AKeyCutsThePageShort) {
  for (const bool printer_back : {true, false}) {
    SCOPED_TRACE(printer_back ? "the printer takes bytes again" : "the printer stays stuck");
    NewHost(Config());
    bool key_left = false;
    Prn().SetFault(0, Fault::TimeOut);
    ASSERT_TRUE(Start([&key_left] {
      DrawKnownScreen();
      display::HardcopyDotMatrix(1, kBack, 1, "title");
      key_left = uilib::KeyPressed();
    }));
    ASSERT_FALSE(host->Finished()) << "the hardcopy should be waiting for the printer";
    EXPECT_TRUE(Out(0).empty());
    if (printer_back) Prn().SetFault(0, Fault::None);
    host->Key("x");
    ASSERT_TRUE(host->RunUntilIdle(5000));
    ASSERT_TRUE(host->Finished());
    EXPECT_TRUE(key_left);
    const Bytes& s = Out(0);
    if (!printer_back) {
      EXPECT_TRUE(s.empty());
      continue;
    }
    // The space that was stuck, then one character per text: the first of the title, CR of
    // each CR LF, ESC of each band command, every data byte (a text of its own); the device
    // file's CR and LF; the reset.
    ASSERT_EQ(s.size(), 9u + 60 * (2 + 640 + 2) + 2);
    EXPECT_EQ(std::string(s.begin(), s.begin() + 9), " t\r\r\r\r\r\r\r");
    for (int j = 0; j < 60; ++j) {
      SCOPED_TRACE(testing::Message() << "band " << j);
      const size_t at = 9 + 644 * j;
      EXPECT_EQ(s[at], 0x1B);
      EXPECT_EQ(s[at + 1], 0x1B);
      EXPECT_EQ(s[at + 642], '\r');
      EXPECT_EQ(s[at + 643], '\n');
    }
    EXPECT_EQ(s[s.size() - 2], 0x1B);
    EXPECT_EQ(s.back(), 0x40);
  }
}

TEST_F(HardcopyTest, PrintCommandUsesTheSettings) {
  struct Case {
    const char* what;
    int port;
    bool laser;
    int printer;
  };
  const Case cases[] = {{"laser on port 3", 3, true, 2}, {"dot matrix on port 2", 2, false, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NewHost(Config());
    analyser::Analyser().hw.PrinterPort = c.port;
    analyser::Analyser().hw.LaserPrinter = c.laser;
    Print(DrawKnownScreen, display::PrintCommand);
    const Decoded d = c.laser ? DecodePcl(Out(c.printer), display::kHardcopyTitle)
                              : DecodeDotMatrix(Out(c.printer), display::kHardcopyTitle, 1);
    EXPECT_TRUE(d.dots == Dots(screen))
        << "first difference at " << FirstDifference(d.dots, Dots(screen));
    EXPECT_NE(d.title.find("wavecap"), std::string::npos);
  }
}

// A printer that is off: the printer box comes; giving up prints nothing.
TEST_F(HardcopyTest, PrintCommandGivingUpPrintsNothing) {
  NewHost(Config());
  Prn().SetFault(0, Fault::NotReady);
  Frame after;
  ASSERT_TRUE(Start([this, &after] {
    DrawKnownScreen();
    screen = Snapshot();
    display::PrintCommand();
    after = Snapshot();
  }));
  ASSERT_FALSE(host->Finished()) << "the printer box should wait";
  host->Key("Esc");
  ASSERT_TRUE(host->RunUntilIdle(5000));
  ASSERT_TRUE(host->Finished());
  for (int n = 0; n < 3; ++n) EXPECT_TRUE(Out(n).empty()) << "printer " << n;
  EXPECT_TRUE(after == screen);
}

// A page whose sink fails (a full device, a command that ends with an error) brings the printer
// box once the page is out; giving up resets the printer, which is ready for the next Print.
TEST_F(HardcopyTest, AFailedPageBringsThePrinterBoxAfterIt) {
  // A device like /dev/full of the test's own when root may make one.
  std::string full = "/dev/full";
  const std::filesystem::path node = dir / "full";
  if (geteuid() == 0 && mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0)
    full = node.string();
  struct Case {
    const char* what;
    std::string setting;
    const char* failure;
  };
  const Case cases[] = {{"a full device", "file:" + full, "No space left on device"},
                        {"a command that fails", "command:cat > /dev/null; exit 3", "status 3"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pc::Config cfg = Config();
    cfg.printers[0] = c.setting;
    NewHost(cfg);
    Frame page_out;
    ASSERT_TRUE(Start([this, &page_out] {
      DrawKnownScreen();
      screen = Snapshot();
      display::PrintCommand();
      page_out = Snapshot();
    }));
    ASSERT_FALSE(host->Finished()) << "the printer box should wait";
    EXPECT_FALSE(Out(0).empty()) << "the page went to the printer before the box came";
    EXPECT_FALSE(Snapshot() == screen) << "the box is on the screen";
    host->Key("Esc");
    ASSERT_TRUE(host->RunUntilIdle(5000));
    ASSERT_TRUE(host->Finished());
    EXPECT_TRUE(page_out == screen) << "the box is gone";
    ASSERT_EQ(Prn().Failures().size(), 1u);
    EXPECT_NE(Prn().Failures()[0].find(c.failure), std::string::npos) << Prn().Failures()[0];
    EXPECT_EQ(Prn().Status(0), pc::Printer::kReady) << "giving up reset the printer";
  }
}

// A command that fails after its job has gone on is told by the printer box at the next Print,
// before anything is sent; giving up prints nothing.
TEST_F(HardcopyTest, AFailureAfterThePageBringsTheBoxAtTheNextPrint) {
  const std::filesystem::path out = dir / "printed";
  pc::Config cfg = Config();
  cfg.printers[0] = "command:cat >> '" + out.string() + "'; sleep 5; exit 4";
  NewHost(cfg);
  ASSERT_TRUE(Start([] {
    DrawKnownScreen();
    display::PrintCommand();
    uilib::ReadKey();
    display::PrintCommand();
  }));
  ASSERT_FALSE(host->Finished());
  const size_t one_page = Out(0).size();
  ASSERT_GT(one_page, 0u);
  EXPECT_TRUE(Prn().Failures().empty()) << "the command still ran when the page was out";
  for (int i = 0; i < 600 && !Prn().JobFailed(0); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(Prn().JobFailed(0));
  host->Key("Enter");
  ASSERT_TRUE(host->RunUntilIdle(5000));
  ASSERT_FALSE(host->Finished()) << "the printer box should wait before the second page";
  EXPECT_EQ(Out(0).size(), one_page) << "nothing of the second page was sent";
  host->Key("Esc");
  ASSERT_TRUE(host->RunUntilIdle(5000));
  ASSERT_TRUE(host->Finished());
  EXPECT_EQ(Out(0).size(), one_page);
  EXPECT_EQ(std::filesystem::file_size(out), one_page);
  ASSERT_EQ(Prn().Failures().size(), 1u);
  EXPECT_NE(Prn().Failures()[0].find("ended with status 4"), std::string::npos);
}

}  // namespace

namespace {

// A print of the zoomed-out view is what the screen shows: the whole capture with a pulse of
// one sample, whose edge column is on the page in both streams.
TEST_F(HardcopyTest, TheZoomedOutViewPrintsAsItShows) {
  constexpr int kSamples = 40001, kPulse = 30001;
  {
    std::ofstream f(dir / "cap", std::ios::binary);
    f << "WVFM\r\n     1.000\r\n";
    for (int k = 0; k < kSamples; ++k) f << (k == kPulse ? 88 : 120) << "\r\n";
  }
  pc::Config cfg = Config();
  cfg.drives['C'].host_dir = dir.string();
  cfg.start_dir = dir.string();
  const std::string title = display::kHardcopyTitle;
  const int x = 20 + kPulse / 128;  // its column at 128 samples a column
  for (const bool pcl : {true, false}) {
    SCOPED_TRACE(pcl ? "PCL" : "dot matrix");
    NewHost(cfg);
    Print(
        [] {
          display::DrawMainScreen();
          display::Overview().level = display::WholeCaptureLevel(kSamples);
          display::DrawOverview("cap", 0);
        },
        [pcl, &title] {
          if (pcl)
            display::HardcopyPcl(1, kBack, title);
          else
            display::HardcopyDotMatrix(1, kBack, 1, title);
        });
    const Decoded d = pcl ? DecodePcl(Out(0), title) : DecodeDotMatrix(Out(0), title, 1);
    ASSERT_FALSE(d.title.empty());
    EXPECT_TRUE(d.dots == Dots(screen))
        << "first difference at " << FirstDifference(d.dots, Dots(screen));
    // Channel 2's edge between its levels, and nothing there in the columns beside it.
    EXPECT_TRUE(d.dots[240 * kW + x]) << "the pulse is not printed";
    EXPECT_EQ(screen[240 * kW + x - 2], screen[240 * kW + x + 2]);
    EXPECT_NE(screen[240 * kW + x], screen[240 * kW + x + 2]);
  }
}

}  // namespace

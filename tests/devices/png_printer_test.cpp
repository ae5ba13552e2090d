#include "devices/png_printer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "devices/png_file.h"
#include "devices/printer_sink.h"
#include "pc/fonts.h"
#include "pc/printer.h"

namespace {

namespace fs = std::filesystem;

constexpr int kW = 640, kH = 480;
constexpr int kBackground = 8;
const std::string kTitle = "wavecap hardcopy";

using Bytes = std::vector<uint8_t>;

// A screen of colour indices: background with a scatter of other colours and a frame, so that
// any slip of a row, a column or a bit shows.
std::vector<uint8_t> Screen() {
  std::vector<uint8_t> s(kW * kH, kBackground);
  uint32_t seed = 12345;
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      seed = seed * 1103515245u + 12345u;
      const bool frame = x == 0 || y == 0 || x == kW - 1 || y == kH - 1;
      if (frame || (seed >> 16) % 5 == 0)
        s[y * kW + x] = static_cast<uint8_t>(frame ? 15 : (seed >> 20) % 8);
    }
  }
  return s;
}

bool Dot(const std::vector<uint8_t>& screen, int x, int y) {
  return screen[y * kW + x] != kBackground;
}

void Append(Bytes& b, const std::string& s) {
  b.insert(b.end(), s.begin(), s.end());
}

// The 9-pin stream of a hardcopy: the title, six empty lines, 60 bands of 8 rows sent
// `passes` times, each band line ESC 3 24, ESC * 4 128 2, 640 columns and CR, each band
// ended by LF, and the printer reset at the end.
Bytes DotMatrixStream(const std::vector<uint8_t>& screen, int passes) {
  Bytes b;
  Append(b, "    " + kTitle + "\r\n");
  for (int i = 0; i < 6; ++i) Append(b, "\r\n");
  for (int band = 0; band < kH / 8; ++band) {
    Bytes columns(kW, 0);
    for (int x = 0; x < kW; ++x)
      for (int l = 0; l < 8; ++l)
        if (Dot(screen, x, band * 8 + l)) columns[x] |= static_cast<uint8_t>(0x80 >> l);
    for (int p = 0; p < passes; ++p) {
      b.insert(b.end(), {0x1B, '3', 0x18, 0x1B, '*', 0x04, 0x80, 0x02});
      b.insert(b.end(), columns.begin(), columns.end());
      b.push_back('\r');
    }
    b.push_back('\n');
  }
  b.insert(b.end(), {0x1B, 0x40});
  return b;
}

// The PCL stream: the title, six LFs, 75 dpi, 528 dots wide, then one raster row per screen
// column: 6 blank bytes and 60 bytes of the column from the bottom row up; FF at the end.
Bytes PclStream(const std::vector<uint8_t>& screen) {
  Bytes b;
  Append(b, "    " + kTitle + "\r\n");
  for (int i = 0; i < 6; ++i) b.push_back('\n');
  Append(b, "\x1b*t75R\x1b*r528S");
  for (int x = 0; x < kW; ++x) {
    Append(b, "\x1b*b66W");
    Bytes row(66, 0);
    for (int n = 0; n < 60; ++n)
      for (int k = 0; k < 8; ++k)
        if (Dot(screen, x, kH - 1 - 8 * n - k)) row[6 + n] |= static_cast<uint8_t>(0x80 >> k);
    b.insert(b.end(), row.begin(), row.end());
  }
  b.push_back('\f');
  return b;
}

struct Page {
  int w = 0, h = 0;
  std::vector<uint32_t> rgb;
  bool Black(int x, int y) const { return rgb[static_cast<size_t>(y) * w + x] == 0; }
};

struct PngPrinterTest : ::testing::Test {
  fs::path dir;
  void SetUp() override {
    std::string tmpl = (fs::path(::testing::TempDir()) / "pngprn_XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    fs::permissions(dir, fs::perms::owner_all, ec);
    fs::remove_all(dir, ec);
  }
  Page Read(const fs::path& p) {
    Page page;
    EXPECT_TRUE(devices::ReadPng(p.string(), page.w, page.h, page.rgb)) << p;
    return page;
  }
  static void Feed(devices::PngPrinter& prn, const Bytes& b) {
    for (uint8_t c : b) ASSERT_TRUE(prn.Put(c)) << prn.problem();
  }
  // The title's glyphs at (x0, y0) of the page, four characters in, 8 pixels apart
  // (ESC/P) or 7.5 (PCL).
  static void ExpectTitle(const Page& page, int y0, double pitch) {
    for (size_t i = 0; i < kTitle.size(); ++i) {
      const uint8_t* glyph = pc::Glyph8x8(static_cast<uint8_t>(kTitle[i]));
      const int x0 = static_cast<int>((4 + i) * pitch);
      for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c)
          if (glyph[r] & (0x80 >> c)) {
            ASSERT_TRUE(page.Black(x0 + c, y0 + r)) << "title char " << i << " row " << r;
          }
    }
  }
};

TEST_F(PngPrinterTest, BothHardcopyStreamsShowEveryScreenDotOnThePage) {
  const std::vector<uint8_t> screen = Screen();
  struct Case {
    const char* name;
    Bytes stream;
    int w, h;
    // where screen pixel (x, y) lands on the page
    int (*px)(int x, int y);
    int (*py)(int x, int y);
    double pitch;
  };
  const Case cases[] = {
      // 7 lines of 1/6 inch at 72 rows per inch, then bands of 8 rows: one pixel per dot
      {"ESC/P, one pass", DotMatrixStream(screen, 1), 680, 792, [](int x, int) { return x; },
       [](int, int y) { return 84 + y; }, 8},
      {"ESC/P, three passes", DotMatrixStream(screen, 3), 680, 792, [](int x, int) { return x; },
       [](int, int y) { return 84 + y; }, 8},
      // a quarter turn: the screen's bottom row after the 48-dot margin, columns downwards
      // from 7 lines of 1/6 inch (87.5 rows at 75 per inch)
      {"PCL", PclStream(screen), 638, 825, [](int, int y) { return 48 + (kH - 1 - y); },
       [](int x, int) { return 87 + x; }, 7.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = dir / "page.png";
    devices::PngPrinter prn(file.string());
    Feed(prn, c.stream);
    EXPECT_EQ(prn.pages_written(), 1);
    const Page page = Read(file);
    ASSERT_EQ(page.w, c.w);
    ASSERT_EQ(page.h, c.h);
    int black = 0;
    for (size_t i = 0; i < page.rgb.size(); ++i) black += page.rgb[i] == 0;
    int dots = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        ASSERT_EQ(page.Black(c.px(x, y), c.py(x, y)), Dot(screen, x, y))
            << "screen " << x << "," << y;
        dots += Dot(screen, x, y);
      }
    ExpectTitle(page, 0, c.pitch);
    int title = 0;  // title pixels: all black pixels are the screen's dots or the title's
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < page.w; ++x) title += page.Black(x, y);
    EXPECT_EQ(black, dots + title);
    EXPECT_FALSE(fs::exists(dir / "page-2.png"));
  }
}

TEST_F(PngPrinterTest, PagesEndAtFormFeedResetAndTheBottomAndGoToNumberedFiles) {
  const fs::path file = dir / "out.png";
  struct Case {
    const char* name;
    Bytes stream;
    std::vector<std::string> files;
  };
  Bytes long_text;
  for (int i = 0; i < 70; ++i) Append(long_text, "x\r\n");  // 66 lines of 1/6 inch per page
  const Case cases[] = {
      {"two jobs",
       [] {
         Bytes b;
         Append(b,
                "a\f\x1b"
                "Eb\x1b"
                "E");
         return b;
       }(),
       {"out.png", "out-2.png"}},
      {"empty pages are not written",
       [] {
         Bytes b;
         Append(b, "\f\f\x1b@a\f\f");
         return b;
       }(),
       {"out.png"}},
      {"past the bottom", long_text, {"out.png", "out-2.png"}},
      {"nothing printed", Bytes{'\r', '\n', ' '}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* f : {"out.png", "out-2.png", "out-3.png"}) fs::remove(dir / f);
    devices::PngPrinter prn(file.string());
    Feed(prn, c.stream);
    EXPECT_TRUE(prn.EndPage());
    std::vector<std::string> files;
    for (const char* f : {"out.png", "out-2.png", "out-3.png"})
      if (fs::exists(dir / f)) files.push_back(f);
    EXPECT_EQ(files, c.files);
    EXPECT_EQ(prn.pages_written(), static_cast<int>(c.files.size()));
  }
  devices::PngPrinter plain((dir / "noext").string());
  EXPECT_EQ(plain.PagePath(3), (dir / "noext-3").string());
}

TEST_F(PngPrinterTest, FlushShowsThePageSoFarAndTheRestJoinsIt) {
  const fs::path file = dir / "p.png";
  devices::PngPrinter prn(file.string());
  Feed(prn, {0x1B, '*', 4, 1, 0, 0x80});  // one dot at the top left
  ASSERT_TRUE(prn.Flush());
  EXPECT_TRUE(Read(file).Black(0, 0));
  Feed(prn, {0x1B, '*', 4, 1, 0, 0x01, 0x1B, '@'});  // the next column, bottom pin
  const Page page = Read(file);
  EXPECT_TRUE(page.Black(0, 0));
  EXPECT_TRUE(page.Black(1, 7));
  EXPECT_EQ(prn.pages_written(), 1);
}

TEST_F(PngPrinterTest, CompressedPclRowsDrawLikePlainOnes) {
  // Dots 0..7 and 16..23 of a row: bytes FF 00 FF.
  struct Case {
    const char* name;
    std::string stream;
  };
  const Case cases[] = {
      {"plain", std::string("\x1b*b0m3W\xff\x00\xff", 10)},
      {"run-length", std::string("\x1b*b1M\x1b*b6W\x00\xff\x00\x00\x00\xff", 16)},
      {"packbits", std::string("\x1b*b2M\x1b*b4W\x02\xff\x00\xff", 14)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = dir / "r.png";
    devices::PngPrinter prn(file.string());
    Bytes b(c.stream.begin(), c.stream.end());
    b.push_back('\f');
    Feed(prn, b);
    const Page page = Read(file);
    ASSERT_EQ(page.w, 638);
    for (int x = 0; x < 32; ++x) EXPECT_EQ(page.Black(x, 0), x < 8 || (x >= 16 && x < 24)) << x;
    EXPECT_FALSE(page.Black(0, 1));
  }
}

TEST_F(PngPrinterTest, AnyByteStreamEndsWithoutHarmAndAllBytesAreTaken) {
  const fs::path file = dir / "fuzz.png";
  devices::PngPrinter prn(file.string());
  uint32_t seed = 99;
  for (int i = 0; i < 1 << 16; ++i) {
    seed = seed * 1103515245u + 12345u;
    uint8_t b = static_cast<uint8_t>(seed >> 16);
    if (seed % 7 == 0) b = 0x1B;  // many commands, broken ones among them
    ASSERT_TRUE(prn.Put(b)) << prn.problem();
  }
  EXPECT_TRUE(prn.EndPage());
  EXPECT_LE(prn.pages_written(), devices::PngPrinter::kMaxPages);
}

TEST_F(PngPrinterTest, ThePrinterSinkPrintsToPicturesOrSaysWhyNot) {
  struct Case {
    const char* name;
    std::string target;  // relative to the test directory
    uint8_t status;
    const char* problem;
  };
  fs::create_directories(dir / "ro");
  fs::permissions(dir / "ro", fs::perms::owner_read | fs::perms::owner_exec);
  const bool root = geteuid() == 0;  // root writes anywhere
  const Case cases[] = {
      {"a picture", "hc.png", pc::Printer::kReady, nullptr},
      {"a missing directory", "none/hc.png", pc::Printer::kNotReady, "missing or read-only"},
      {"a directory", "ro", pc::Printer::kNotReady, "is a directory"},
      {"a read-only directory", "ro/hc.png", root ? pc::Printer::kReady : pc::Printer::kNotReady,
       root ? nullptr : "missing or read-only"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pc::Machine m{std::make_unique<pc::VirtualClock>()};
    pc::Config cfg;
    cfg.printer_sinks = devices::PrinterSinks("");
    cfg.printers = {"png:" + (dir / c.target).string(), "none", "none"};
    pc::Printer& p = pc::AttachPrinter(m, cfg);
    EXPECT_EQ(p.Status(0), c.status);
    if (c.problem) {
      EXPECT_NE(p.Problem(0).find(c.problem), std::string::npos) << p.Problem(0);
      continue;
    }
    for (uint8_t b : PclStream(Screen())) ASSERT_EQ(p.PrintChar(0, b), pc::Printer::kReady);
    p.Close();
    const Page page = Read(dir / c.target);
    EXPECT_EQ(page.w, 638);
    EXPECT_EQ(p.Problem(0), "");
  }
}

// A device takes the pages as they are: one that takes everything prints without a problem,
// a full one fails the job with the reason, and neither is replaced by a picture file. A pipe
// is no place for pictures.
TEST_F(PngPrinterTest, PagesGoIntoADeviceAndAFullOneFailsTheJob) {
  // Nodes of the test's own when root may make them, so that a fault cannot replace the
  // machine's /dev/null or /dev/full (whose directory is read-only to anyone else).
  const bool root = geteuid() == 0;
  auto node = [&](const char* name, unsigned minor) -> std::string {
    const fs::path p = dir / name;
    if (root && mknod(p.c_str(), S_IFCHR | 0666, makedev(1, minor)) == 0) return p.string();
    return std::string("/dev/") + name;
  };
  ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
  struct Case {
    const char* name;
    std::string target;
    uint8_t status;       // before the page
    const char* problem;  // part of the reason it is not ready or its job failed
    bool fails;           // the job fails
  };
  const Case cases[] = {
      {"a device that takes everything", node("null", 3), pc::Printer::kReady, nullptr, false},
      {"a full device", node("full", 7), pc::Printer::kReady, "No space left on device", true},
      {"a pipe", (dir / "pipe").string(), pc::Printer::kNotReady, "neither a file nor a device",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pc::Machine m{std::make_unique<pc::VirtualClock>()};
    pc::Config cfg;
    cfg.printer_sinks = devices::PrinterSinks("");
    cfg.printers = {"png:" + c.target, "none", "none"};
    pc::Printer& p = pc::AttachPrinter(m, cfg);
    ASSERT_EQ(p.Status(0), c.status) << p.Problem(0);
    if (c.status != pc::Printer::kReady) {
      EXPECT_NE(p.Problem(0).find(c.problem), std::string::npos) << p.Problem(0);
      continue;
    }
    // Two pages, the second after a form feed.
    std::vector<uint8_t> stream = PclStream(Screen());
    stream.push_back('\f');
    const std::vector<uint8_t> second = PclStream(Screen());
    stream.insert(stream.end(), second.begin(), second.end());
    for (uint8_t b : stream) p.PrintChar(0, b);
    p.EndJob(0);
    if (c.fails) {
      ASSERT_EQ(p.Failures().size(), 1u);
      EXPECT_NE(p.Failures()[0].find(c.problem), std::string::npos) << p.Failures()[0];
      EXPECT_NE(p.Failures()[0].find(c.target), std::string::npos) << p.Failures()[0];
      EXPECT_EQ(p.Status(0), pc::Printer::kNotReady);
    } else {
      EXPECT_TRUE(p.Failures().empty()) << p.Failures().front();
      EXPECT_EQ(p.Problem(0), "");
    }
    struct stat st;
    ASSERT_EQ(stat(c.target.c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode)) << "still a device";
    EXPECT_FALSE(fs::exists(c.target + "-2")) << "every page goes into the device";
    EXPECT_FALSE(fs::exists(c.target + ".part"));
  }
}

}  // namespace

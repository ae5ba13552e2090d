#include "display/traces.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "analyser/capture_file.h"
#include "display_fixture.h"
#include "formats/capture_content.h"
#include "rtl/cp437.h"

namespace {

using analyser::Analyser;
using display::HighLevelY;
using display::LowLevelY;
using display::TraceView;
using display_test::Frame;

constexpr uint8_t kMask[5] = {0, 64, 32, 16, 8};

// Sample k of the known capture: channel 1 toggles every 7 samples, channel 2 stays at 1 (low
// level), channel 3 at 0 (high level), channel 4 has short pulses every 13 samples; bits 7
// and 0 change too but belong to no channel.
uint8_t Known(int k) {
  uint8_t v = 32;
  if ((k / 7) % 2 == 1) v |= 64;
  if (k % 13 < 4) v |= 8;
  if (k % 3 == 0) v |= 128;
  if (k % 5 == 0) v |= 1;
  return v;
}

std::vector<uint8_t> KnownCapture(int n = 1000) {
  std::vector<uint8_t> s(n);
  for (int k = 0; k < n; ++k) s[k] = Known(k);
  return s;
}

struct TracesTest : display_test::DisplayFixture {
  // Draws the capture file `name` at position and zoom (ZoomFactor set to it too) over the
  // main screen and returns the picture.
  Frame Drawn(const std::string& name, int position, int zoom) {
    Frame f;
    RunToEnd([&] {
      Analyser().view.ZoomFactor = static_cast<uint8_t>(zoom);
      display::DrawMainScreen();
      display::DrawTraces(name, static_cast<uint16_t>(position), static_cast<uint8_t>(zoom));
      f = Snapshot();
    });
    return f;
  }
  // The columns of the trace area where row y has colour c.
  static std::set<int> Columns(const Frame& f, int y, int c) {
    std::set<int> xs;
    for (int x = 11; x <= 479; ++x)
      if (At(f, x, y) == c) xs.insert(x);
    return xs;
  }
};

struct ZoomCase {
  int zoom, samples;
};
constexpr ZoomCase kZooms[] = {{2, 227}, {4, 113}, {8, 56}, {16, 28}, {32, 14}, {64, 7}};

TEST_F(TracesTest, EachZoomShowsItsSamplesWithEdgesOnlyWhereBitsChange) {
  WriteCapture("cap", KnownCapture());
  const int position = 300;  // after the trigger: light cyan throughout
  for (const ZoomCase& z : kZooms) {
    SCOPED_TRACE(testing::Message() << "zoom " << z.zoom);
    FreshHost();
    const Frame f = Drawn("cap", position, z.zoom);
    EXPECT_EQ(TraceView().samples_drawn, z.samples);
    EXPECT_FALSE(TraceView().read_failed);
    const int end = 20 + z.zoom * z.samples;
    EXPECT_EQ(Count(f, 3, 11, 151, 479, 474), 0) << "dark cyan after the trigger";
    // Channel 2 stays at 1: one line on its low level, nothing on its high level; channel 3
    // the other way round.
    EXPECT_EQ(Count(f, 11, 20, LowLevelY(2), end, LowLevelY(2)), end - 19);
    EXPECT_EQ(Count(f, 11, end + 1, LowLevelY(2), 479, LowLevelY(2)), 0);
    EXPECT_EQ(Count(f, 11, 11, HighLevelY(2), 479, HighLevelY(2)), 0);
    EXPECT_EQ(Count(f, 11, 20, HighLevelY(3), end, HighLevelY(3)), end - 19);
    EXPECT_EQ(Count(f, 11, 11, LowLevelY(3), 479, LowLevelY(3)), 0);
    for (int c = 1; c <= 4; ++c) {
      SCOPED_TRACE(testing::Message() << "channel " << c);
      std::set<int> edges;
      for (int i = 2; i <= z.samples; ++i) {
        const int k = position + i - 1;
        if ((Known(k) & kMask[c]) != (Known(k - 1) & kMask[c])) edges.insert(20 + z.zoom * (i - 1));
      }
      EXPECT_EQ(Columns(f, 30 * c + 180, 11), edges);
      for (int i = 1; i <= z.samples; ++i) {
        const bool low = (Known(position + i - 1) & kMask[c]) != 0;
        const int x = 20 + z.zoom * (i - 1) + 1;
        ASSERT_EQ(At(f, x, low ? LowLevelY(c) : HighLevelY(c)), 11) << "sample " << i;
        ASSERT_NE(At(f, x, low ? HighLevelY(c) : LowLevelY(c)), 11) << "sample " << i;
      }
    }
  }
}

// Samples 1..254 of the file (before the trigger) are dark cyan, the later ones light cyan.
TEST_F(TracesTest, SamplesBeforeTheTriggerAreDarkCyan) {
  WriteCapture("cap", KnownCapture());
  const struct {
    int position;
    int last_dark;  // the last dark sample of the window (1-based), 0 for none
  } cases[] = {{0, 227}, {200, 54}, {253, 1}, {254, 0}, {600, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "position " << c.position);
    FreshHost();
    const Frame f = Drawn("cap", c.position, 2);
    for (int i = 1; i <= 227; ++i) {
      ASSERT_EQ(At(f, 20 + 2 * (i - 1) + 1, LowLevelY(2)), i <= c.last_dark ? 3 : 11)
          << "sample " << i;
    }
  }
}

TEST_F(TracesTest, AWindowBeyondTheEndStopsAtTheLastSample) {
  WriteCapture("cap", KnownCapture());
  const Frame f = Drawn("cap", 950, 2);
  EXPECT_EQ(TraceView().samples_drawn, 50);
  EXPECT_FALSE(TraceView().read_failed);
  EXPECT_EQ(Columns(f, LowLevelY(2), 11), [] {
    std::set<int> xs;
    for (int x = 20; x <= 120; ++x) xs.insert(x);
    return xs;
  }());
  EXPECT_TRUE(BeepsMs().empty());
}

// The sample numbers: below each labelled tick the file's sample number, above it the offset
// in the window; every 5th tick below zoom 4, every 3rd below 10, else every tick. A label is
// written upwards in the 8 columns left of its tick.
TEST_F(TracesTest, GridNumbersEveryFifthThirdOrEveryTick) {
  const struct { int zoom, step; } cases[] = {{2, 5}, {4, 3}, {8, 3}, {16, 1}, {32, 1}, {64, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "zoom " << c.zoom);
    Frame at0, at1000;
    FreshHost();
    RunToEnd([&] {
      Analyser().view.ZoomFactor = static_cast<uint8_t>(c.zoom);
      display::DrawMainScreen();
      display::DrawTraceGrid(0);
      at0 = Snapshot();
      display::DrawTraceGrid(1000);
      at1000 = Snapshot();
    });
    const int ticks = 455 / c.zoom + 1;
    std::vector<bool> in_label(640, false);
    for (int k = c.step; k <= ticks; k += c.step) {
      const int x = c.zoom * (k - 1) + 20;
      for (int px = x - 7; px <= x; ++px) in_label[px] = true;
      SCOPED_TRACE(testing::Message() << "tick " << k);
      EXPECT_GT(Count(at0, 14, x - 7, 312, x, 379), 0) << "no number below";
      EXPECT_GT(Count(at0, 14, x - 7, 151, x, 198), 0) << "no number above";
    }
    for (int x = 11; x <= 479; ++x) {
      if (in_label[x]) continue;
      ASSERT_EQ(Count(at0, 14, x, 312, x, 379) + Count(at0, 14, x, 151, x, 198), 0)
          << "a number in column " << x;
    }
    EXPECT_TRUE(Differ(at0, at1000, 11, 312, 479, 379)) << "sample numbers not from position";
    EXPECT_FALSE(Differ(at0, at1000, 11, 151, 479, 198)) << "offsets depend on position";
  }
}

// The grid is dotted with the user line pattern 1111h. The graphics layer sets pixel k of a
// line (k = 0 at its first point) when bit k mod 16 of the pattern is set, so the level lines
// (20, y)-(465, y) and the ticks (x, 30 c + 171)-(x, 30 c + 189) are grey exactly there, on
// every zoom; nothing else in the rows and columns of the grid is grey.
TEST_F(TracesTest, GridLinesAreDottedWithTheUserPattern1111) {
  constexpr uint16_t kPattern = 0x1111;
  auto dot = [](int k) { return ((kPattern >> (k & 15)) & 1) != 0; };
  for (const int zoom : {2, 5, 16, 64}) {
    SCOPED_TRACE(testing::Message() << "zoom " << zoom);
    Frame f;
    FreshHost();
    RunToEnd([&] {
      Analyser().view.ZoomFactor = static_cast<uint8_t>(zoom);
      display::DrawMainScreen();
      display::DrawTraceGrid(0);
      f = Snapshot();
    });
    std::vector<bool> tick(640, false);
    for (int k = 1; k <= 455 / zoom + 1; ++k) tick[zoom * (k - 1) + 20] = true;
    for (int c = 1; c <= 4; ++c) {
      SCOPED_TRACE(testing::Message() << "channel " << c);
      for (const int y : {HighLevelY(c), LowLevelY(c)}) {
        std::set<int> want;
        for (int x = 20; x <= 465; ++x)
          if (dot(x - 20)) want.insert(x);
        EXPECT_EQ(Columns(f, y, 7), want) << "level line at y " << y;
      }
      for (int x = 11; x <= 479; ++x) {
        for (int y = HighLevelY(c) + 1; y <= LowLevelY(c) - 1; ++y) {
          const bool want = tick[x] && dot(y - (HighLevelY(c) + 1));
          ASSERT_EQ(At(f, x, y) == 7, want) << "pixel (" << x << ", " << y << ")";
        }
      }
    }
  }
}

TEST_F(TracesTest, TimebasePanelShowsTheFilesTimebase) {
  WriteCapture("cap", KnownCapture(300), 1.25);
  Frame drawn, reference, untouched_before, untouched_after;
  RunToEnd([&] {
    display::DrawMainScreen();
    display::DrawTraces("cap", 0, 2);
    drawn = Snapshot();
    pc::Graphics& g = *uilib::Gfx();
    g.SetFill(pc::kFillSolid, 8);
    g.Bar(11, 99, 261, 131);
    g.SetTextStyle(pc::kFontSmall, pc::kTextHorizontal, 5);
    g.SetJustify(pc::kJustifyLeft, pc::kJustifyVCentre);
    g.SetColour(15);
    g.DrawText(15, 112, "Timebase = 1.250 µs"_cp437);
    reference = Snapshot();
    // Without a timebase the panel is left as it is.
    Analyser().acq.Timebase = analyser::kTimebaseNotSet;
    g.SetFill(pc::kFillSolid, 5);
    g.Bar(11, 99, 261, 131);
    untouched_before = Snapshot();
    display::DrawTraceGrid(0);
    untouched_after = Snapshot();
  });
  EXPECT_FALSE(Differ(drawn, reference, 9, 97, 263, 133));
  EXPECT_GT(Count(drawn, 15, 15, 100, 261, 130), 20);
  EXPECT_FALSE(Differ(untouched_before, untouched_after, 9, 97, 263, 133));
}

TEST_F(TracesTest, DrawingReadsTheTimebaseFromTheFile) {
  WriteCapture("cap", KnownCapture(300), 12.5);
  RunToEnd([] {
    Analyser().acq.Timebase = 3.0;
    display::DrawTraces("cap", 0, 2);
  });
  EXPECT_DOUBLE_EQ(Analyser().acq.Timebase, 12.5);
}

// A file that went missing or a line that is no number stops the drawing there with a beep;
// the program goes on and the run-time's I/O checks are as before.
TEST_F(TracesTest, AnUnreadableFileStopsTheDrawingWithABeep) {
  std::string bad_sample = CaptureText(KnownCapture(300));
  const size_t at = [&] {
    size_t p = 0;
    for (int line = 0; line < 2 + 10; ++line) p = bad_sample.find("\r\n", p) + 2;
    return p;
  }();
  bad_sample.insert(at, "x7\r\n");  // sample 11 is not a number
  const struct {
    const char* what;
    std::string content;  // empty: no file
    bool grid;
    int samples;
    bool beep;
  } cases[] = {
      {"no file", "", false, 0, true},
      {"timebase not a number", "WVFM\r\n     abc\r\n1\r\n2\r\n", false, 0, true},
      {"sample 11 not a number", bad_sample, true, 10, true},
      {"blank lines at the end", CaptureText(KnownCapture(20)) + "\r\n\r\n", true, 20, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FreshHost();
    std::filesystem::remove(dir / "cap");
    if (!c.content.empty()) PutFile("cap", c.content);
    Frame before, after;
    bool checks_after = false;
    uint16_t scanned = 0;
    RunToEnd([&] {
      display::DrawMainScreen();
      before = Snapshot();
      display::DrawTraces("cap", 0, 2);
      after = Snapshot();
      checks_after = rtl::IoChecks();
      Analyser().view.ViewPosition = 5;
      scanned = display::ScanForward("cap", 5);
    });
    EXPECT_EQ(TraceView().samples_drawn, c.samples);
    EXPECT_EQ(Differ(before, after, 11, 151, 479, 474), c.grid);
    EXPECT_TRUE(checks_after);
    const std::vector<int64_t> beeps = BeepsMs();
    // The drawing's beep, if any, then the scan's: no change found or the same fault.
    EXPECT_EQ(beeps.size(), c.beep ? 2u : 1u);
    for (int64_t ms : beeps) EXPECT_EQ(ms, 30);
    EXPECT_EQ(scanned, 5) << "no change found";
  }
}

struct ScanCase {
  const char* what;
  int length, change;  // samples of the capture; the first changed sample (length: none)
  int position, zoom;
  bool found;
};

// Scan puts the first sample that differs from the last visible one at the window's fourth
// place (x = 20 + 3 zoom); with nothing left to find it beeps and keeps the position.
TEST_F(TracesTest, ScanFindsTheNextChangeOrBeepsAtTheEnd) {
  const ScanCase cases[] = {
      {"zoom 2", 1000, 600, 100, 2, true},
      {"zoom 64", 1000, 600, 100, 64, true},
      {"the change right after the window", 1000, 600, 600 - 227, 2, true},
      {"zoom 16 from just before", 1000, 600, 600 - 28, 16, true},
      {"the change in the very last sample", 500, 499, 0, 2, true},
      {"the change already in view", 1000, 600, 590, 16, false},
      {"no change at all", 800, 800, 0, 4, false},
  };
  for (const ScanCase& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.what << ": position " << c.position << ", zoom " << c.zoom);
    FreshHost();
    std::vector<uint8_t> samples(c.length, 16);
    for (int k = c.change; k < c.length; ++k) samples[k] = 16 | 8;
    WriteCapture("cap", samples);
    uint16_t result = 0;
    Frame f;
    RunToEnd([&] {
      Analyser().view.ViewPosition = c.position;
      Analyser().view.ZoomFactor = static_cast<uint8_t>(c.zoom);
      display::DrawMainScreen();
      result = display::ScanForward("cap", static_cast<uint16_t>(c.position));
      display::DrawTraces("cap", result, static_cast<uint8_t>(c.zoom));
      f = Snapshot();
    });
    if (!c.found) {
      EXPECT_EQ(result, c.position);
      EXPECT_EQ(BeepsMs(), std::vector<int64_t>{30});
      continue;
    }
    EXPECT_EQ(result, c.change - 3);
    EXPECT_TRUE(BeepsMs().empty());
    EXPECT_EQ(Columns(f, 30 * 4 + 180, 11), std::set<int>{20 + 3 * c.zoom});
  }
}

}  // namespace

namespace {

// Every reader of a capture file sees the same lines: the check that makes it current counts
// as many samples as the drawing draws and as the batch export reads, whatever line ends the
// file has, and the picture is that of the same samples with CR LF line ends.
TEST_F(TracesTest, EveryReaderOfACaptureFileSeesTheSameSamples) {
  const std::vector<uint8_t> samples = {120, 56, 0, 0x68, 120};
  const std::string clean = CaptureText(samples);
  const struct {
    const char* what;
    std::string content;
    size_t count;  // the samples every reader sees
  } cases[] = {
      {"CR LF", clean, 5},
      {"LF alone", "WVFM\n     1.000\n120\n56\n0\n104\n120\n", 5},
      {"CR alone", "WVFM\r     1.000\r120\r56\r0\r104\r120\r", 5},
      {"mixed, the last line without its end", "WVFM\r\n     1.000\n120\r56\r\n0\n104\r120", 5},
      {"Ctrl-Z ends the file",
       "WVFM\r\n     1.000\r\n120\r\n56\r\n0\r\n\x1a"
       "104\r\n",
       3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PutFile("cap", c.content);
    uint16_t length = 0;
    Frame drawn;
    FreshHost();
    RunToEnd([&] {
      ASSERT_TRUE(analyser::CheckCaptureFile("cap"));
      length = Analyser().view.CaptureLength;
      display::DrawMainScreen();
      display::DrawTraces("cap", 0, 2);
      drawn = Snapshot();
    });
    EXPECT_EQ(length, c.count) << "counted by the check";
    EXPECT_EQ(TraceView().samples_drawn, static_cast<int>(c.count)) << "drawn";
    EXPECT_FALSE(TraceView().read_failed);
    formats::CaptureContent read;
    std::string error;
    ASSERT_TRUE(formats::ReadCaptureHostFile((dir / "cap").string(), read, error)) << error;
    EXPECT_EQ(read.samples, std::vector<uint8_t>(samples.begin(), samples.begin() + c.count))
        << "read by the export";
    PutFile("clean", CaptureText(read.samples));
    FreshHost();
    EXPECT_FALSE(Differ(drawn, Drawn("clean", 0, 2), 0, 0, 639, 479));
  }
}

// Lines the capture never writes: the drawing reads a sample as the run-time reads an integer
// (blank lines passed, the first word of a line, "$" for hexadecimal, the low byte of what is
// read); the export takes only a decimal number 0..255 with blanks around it and names any
// other line it refuses.
TEST_F(TracesTest, TheDrawingReadsSamplesAsIntegersTheExportOnlyPlainSamples) {
  const struct {
    const char* what;
    const char* line;  // in place of sample 2 (56), on line 4
    bool exported;     // the export takes it as 56
  } cases[] = {
      {"blanks around", "  56 \t", true},
      {"a sign", "+56", true},
      {"a word after it", "56 and more", false},
      {"hexadecimal", "$38", false},
      {"the low byte", "312", false},
      {"a blank line before", "\r\n56", false},
  };
  const Frame expected = [&] {
    FreshHost();
    WriteCapture("clean", {120, 56, 0});
    return Drawn("clean", 0, 4);
  }();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PutFile("cap", "WVFM\r\n     1.000\r\n120\r\n" + std::string(c.line) + "\r\n0\r\n");
    FreshHost();
    const Frame f = Drawn("cap", 0, 4);
    EXPECT_EQ(TraceView().samples_drawn, 3);
    EXPECT_FALSE(TraceView().read_failed);
    EXPECT_TRUE(BeepsMs().empty());
    EXPECT_FALSE(Differ(f, expected, 0, 0, 639, 479));
    formats::CaptureContent read;
    std::string error;
    const bool ok = formats::ReadCaptureHostFile((dir / "cap").string(), read, error);
    EXPECT_EQ(ok, c.exported) << error;
    if (c.exported) {
      EXPECT_EQ(read.samples, (std::vector<uint8_t>{120, 56, 0}));
    } else {
      EXPECT_NE(error.find(": line 4 ("), std::string::npos) << error;
    }
  }
}

}  // namespace

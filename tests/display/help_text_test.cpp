// The help source of wavecap: a cp437 text with CR LF line ends whose every line the help
// compiler keeps whole and the graphics help viewer can draw inside its window.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "pc/graphics.h"
#include "pc/machine.h"
#include "pc/pc.h"

namespace {

constexpr size_t kHelpLineWidth = 72;
// The graphics viewer writes lines from x 107 in the small stroked font at size 4 and cuts
// them left of its scroll markers at x 518.
constexpr int kViewerTextWidth = 517 - 107;

std::vector<std::string> HelpLines(std::string& raw) {
  std::ifstream f(std::string(WC_SOURCE_DIR) + "/help/wavecap.hl0", std::ios::binary);
  raw.assign(std::istreambuf_iterator<char>(f), {});
  std::vector<std::string> lines;
  size_t from = 0;
  for (size_t at; (at = raw.find("\r\n", from)) != std::string::npos; from = at + 2)
    lines.push_back(raw.substr(from, at - from));
  if (from < raw.size()) lines.push_back(raw.substr(from));
  return lines;
}

// Printable ASCII, the mu and the umlauts: what both viewers' fonts draw.
bool Drawable(unsigned char c) {
  const std::string extra = "\xE6\x84\x94\x81\x8E\x99\x9A\xE1";
  return (c >= 0x20 && c < 0x7F) || extra.find(static_cast<char>(c)) != std::string::npos;
}

TEST(HelpSourceTest, EveryLineFitsTheViewers) {
  std::string raw;
  const std::vector<std::string> lines = HelpLines(raw);
  ASSERT_GT(lines.size(), 100u) << "help/wavecap.hl0 is missing or nearly empty";
  ASSERT_EQ(raw.substr(raw.size() - 2), "\r\n") << "the last line has no CR LF";
  pc::Machine m(std::make_unique<pc::VirtualClock>());
  pc::Graphics& g = pc::AttachGraphics(m, pc::Config{});
  g.Open();
  g.SetTextStyle(pc::kFontSmall, pc::kTextHorizontal, 4);
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& l = lines[i];
    SCOPED_TRACE(testing::Message() << "line " << i + 1 << ": " << l);
    EXPECT_LE(l.size(), kHelpLineWidth);
    EXPECT_EQ(l.find('\n'), std::string::npos) << "a line end without CR";
    for (unsigned char c : l) EXPECT_TRUE(Drawable(c)) << "character " << int(c);
    EXPECT_LE(g.TextWidth(l), kViewerTextWidth) << "wider than the graphics viewer";
  }
}

// What a user looks for: every button, every hot key, the trigger modes, the settings files,
// the probe's pins and the decoder setup.
TEST(HelpSourceTest, NamesEveryButtonKeyAndFile) {
  std::string raw;
  HelpLines(raw);
  const char* words[] = {"Trigger",
                         "Start",
                         "Left",
                         "Right",
                         "Zoom +",
                         "Zoom -",
                         "Scan",
                         "Timebase",
                         "Load",
                         "Store",
                         "Print",
                         "Byte count",
                         "Speed Info",
                         "Quit",
                         "L  R",
                         "+  -",
                         "?",
                         "Ctrl+Home",
                         "F1",
                         "F2",
                         "Shift+F2",
                         "F3",
                         "F4",
                         "Esc",
                         "Enter",
                         "Any change",
                         "Bitpattern",
                         "One bit trigger",
                         "wavecap.CFG",
                         "adr.dat",
                         "waittime.dat",
                         "ch_dir.dat",
                         "cx7inc.dat",
                         "no_cx7",
                         "mono",
                         "speed.dat",
                         "log_data",
                         "WVFM",
                         "pin 10",
                         "pin 11",
                         "pin 12",
                         "pin 13",
                         "pin 15",
                         "pins 18 to 25",
                         "parport",
                         "\xE6s",
                         "  D           protocol decoder",
                         "DECODE\r\n---"};
  for (const char* w : words) EXPECT_NE(raw.find(w), std::string::npos) << "\"" << w << "\"";
}

}  // namespace

// The keys of the zoomed-out view are in the table of keys.
TEST(HelpSourceTest, NamesTheZoomedOutKeys) {
  std::string raw;
  const std::vector<std::string> lines = HelpLines(raw);
  for (const char* key : {"  O  ", "  W  "}) {
    SCOPED_TRACE(key);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [key](const std::string& l) { return l.rfind(key, 0) == 0; }));
  }
}

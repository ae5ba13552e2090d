#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "graphics_ui_fixture.h"
#include "pc/dos/dos.h"
#include "rtl/files.h"
#include "uilib/help_viewer.h"

namespace {

namespace fs = std::filesystem;
using uilib::HelpViewer;
using wc_test::Frame;

constexpr int kMarkerX = 520, kUpY = 110, kDownY = 365;  // driver pixels inside the markers

// The graphics viewer on a machine whose drive C: is a fresh temporary directory.
struct GraphicsHelpTest : wc_test::GraphicsUiFixture {
  fs::path dir;
  std::unique_ptr<hosts::Headless> host;
  Frame before, after;
  pc::TextSettings text_before, text_after;
  int write_mode_after = -1;

  void SetUp() override {
    GraphicsUiFixture::SetUp();
    rtl::ResetFiles();
    std::string tmpl = (fs::path(::testing::TempDir()) / "gui_help_XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = fs::canonical(tmpl);
  }
  void TearDown() override {
    if (host) host->Finish();
    host.reset();
    GraphicsUiFixture::TearDown();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  // "Line 1" .. "Line n"; words go behind the lines of the given records.
  void WriteHelp(int n, const std::vector<std::pair<int, std::string>>& words = {}) {
    WriteLines(NumberedLines(n, words));
  }
  static std::vector<std::string> NumberedLines(
      int n, const std::vector<std::pair<int, std::string>>& words = {}) {
    std::vector<std::string> lines;
    for (int k = 1; k <= n; ++k) lines.push_back("Line " + std::to_string(k));
    for (const auto& [record, word] : words) lines[record] += " " + word;
    return lines;
  }
  // One record a line, padded to 72 characters.
  void WriteLines(const std::vector<std::string>& lines) {
    std::ofstream out(dir / "WAVECAP.HLP", std::ios::binary);
    for (std::string l : lines) {
      l.resize(72, ' ');
      out.put(72);
      out << l;
    }
  }
  hosts::Headless& H() { return *host; }
  void StartViewer(const std::string& name = "wavecap.hlp") {
    pc::Config cfg = Config();
    cfg.drives['C'].host_dir = dir.string();
    cfg.start_dir = dir.string();
    host = std::make_unique<hosts::Headless>(cfg);
    if (!host->machine().Part<pc::Dos>()) pc::AttachDos(host->machine(), cfg);
    Start(*host, [this, name] {
      Scribble();
      pc::Graphics& g = *uilib::Gfx();
      g.SetTextStyle(pc::kFontSmall, pc::kTextVertical, 7);
      g.SetJustify(pc::kJustifyRight, pc::kJustifyBottom);
      text_before = g.GetTextSettings();
      before = Snapshot();
      uilib::ShowHelpGraphics(name);
      after = Snapshot();
      text_after = g.GetTextSettings();
      write_mode_after = g.WriteMode();
    });
  }
  void Keys(const std::vector<std::string>& keys) {
    for (const std::string& k : keys) H().Key(k);
    ASSERT_TRUE(H().RunUntilIdle());
  }
  void Search(const std::string& word) {
    H().Key("Enter");
    if (!word.empty()) H().Type(word);
    H().Key("Enter");
    ASSERT_TRUE(H().RunUntilIdle());
  }
  int Top() const { return HelpViewer().view.top; }
  int Highlight() const { return HelpViewer().view.highlight; }
  // The page rows that show white (emphasis) text.
  static std::vector<int> WhiteRows(const Frame& f) {
    std::vector<int> rows;
    for (int r = 1; r <= 25; ++r) {
      const int y = 110 + 10 * r;
      if (Count(f, 15, 107, y - 4, 517, y + 4) > 0) rows.push_back(r);
    }
    return rows;
  }
  static bool Marker(const Frame& f, int y1) {
    return At(f, 518, y1) == 5 && At(f, 524, y1 + 14) == 5 && At(f, 521, y1 + 7) == 15;
  }
  void ExpectLeftCleanly() {
    ASSERT_TRUE(H().Finished());
    EXPECT_EQ(Diff(before, after).x2, -1) << "pixels under the viewer not restored";
    EXPECT_EQ(text_after, text_before);
    EXPECT_EQ(write_mode_after, 0);
    EXPECT_EQ(uilib::GraphWindowDepth(), 0);
  }
};

// A hit that is not near the top shows in row 13; near the top in its own row; near the end
// the page is pulled back and the highlight moves down with it. Capitals do not matter.
TEST_F(GraphicsHelpTest, SearchHitRowsAndTop) {
  struct Case {
    int record;
    std::string typed;
    int top, row;
  };
  const Case cases[] = {
      {39, "nEEDLE", 27, 13}, {5, "needle", 0, 6},     {11, "Needle", 0, 12},
      {12, "NEEDLE", 0, 13},  {95, "need le", 75, 21},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "hit in record " << c.record << ", typed " << c.typed);
    wc_test::ResetLibraryState();
    WriteHelp(100, {{c.record, "needle"}});
    StartViewer();
    ASSERT_FALSE(H().Finished());
    Search(c.typed);
    EXPECT_EQ(Top(), c.top);
    EXPECT_EQ(Highlight(), c.row);
    EXPECT_EQ(WhiteRows(Snapshot()), std::vector<int>{c.row});
    EXPECT_EQ(uilib::GraphWindowDepth(), 1) << "the search box is still open";
    Keys({"Esc"});
    ExpectLeftCleanly();
    host.reset();
  }
}

// The same text again searches on from two records after the last hit; after a navigation
// key it starts from the first record again. An empty or cancelled search changes nothing.
TEST_F(GraphicsHelpTest, RepeatedSearchAndNavigationRestart) {
  WriteHelp(100, {{39, "needle"}, {40, "needle"}, {60, "needle"}});
  StartViewer();
  Search("needle");
  EXPECT_EQ(Top(), 27);
  Search("");  // the field still holds the word
  EXPECT_EQ(Top(), 48) << "record 40 is skipped: the search goes on at 41";
  EXPECT_EQ(Highlight(), 13);
  Keys({"Down"});
  EXPECT_EQ(Top(), 49);
  EXPECT_EQ(Highlight(), 0);
  Search("");
  EXPECT_EQ(Top(), 27);
  // Esc in the search box: nothing is searched.
  H().Key("Enter");
  H().Key("Esc");
  ASSERT_TRUE(H().RunUntilIdle());
  EXPECT_EQ(Top(), 27);
  EXPECT_FALSE(H().Finished());
  Keys({"Esc"});
  ExpectLeftCleanly();
}

TEST_F(GraphicsHelpTest, NavigationKeysAndMarkers) {
  WriteHelp(100);
  StartViewer();
  Frame f = Snapshot();
  EXPECT_FALSE(Marker(f, 106));
  EXPECT_TRUE(Marker(f, 360));
  EXPECT_EQ(At(f, 518, 106), 7) << "no up marker: grey";
  struct Step {
    const char* key;
    int top;
  };
  const Step steps[] = {{"Down", 1}, {"Up", 0},    {"Up", 0},    {"PgDn", 25}, {"PgDn", 50},
                        {"End", 75}, {"PgDn", 75}, {"Down", 75}, {"PgUp", 50}, {"Home", 0}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.key);
    Keys({s.key});
    EXPECT_EQ(Top(), s.top);
  }
  Keys({"End"});
  f = Snapshot();
  EXPECT_TRUE(Marker(f, 106));
  EXPECT_FALSE(Marker(f, 360));
  EXPECT_EQ(At(f, 518, 360), 7);
  Keys({"F10"});
  ExpectLeftCleanly();
}

// A click on a marker scrolls 24 lines; the reported position is the pixel plus one.
TEST_F(GraphicsHelpTest, MarkerClicksScrollTwentyFourLines) {
  WriteHelp(100);
  StartViewer();
  struct Hit {
    int x, y, top;
  };
  const Hit hits[] = {
      {kMarkerX, kDownY, 24}, {kMarkerX, kDownY, 48}, {kMarkerX, kUpY, 24}, {kMarkerX, 358, 24},
      {kMarkerX, 359, 48},    {516, kDownY, 48},      {517, kDownY, 72},    {523, kDownY, 75},
      {524, kDownY, 75},      {kMarkerX, 373, 75},    {300, 200, 75},       {kMarkerX, 104, 75},
      {kMarkerX, 105, 51},    {kMarkerX, 119, 27},    {kMarkerX, 120, 27},
  };
  for (const Hit& c : hits) {
    SCOPED_TRACE(testing::Message() << "click at driver (" << c.x << ", " << c.y << ")");
    H().Mouse(c.x, c.y, 1);
    H().Mouse(c.x, c.y, 0);
    ASSERT_TRUE(H().RunUntilIdle());
    EXPECT_EQ(Top(), c.top);
  }
  H().Mouse(10, 10, 2);
  H().Mouse(10, 10, 0);
  ASSERT_TRUE(H().RunUntilIdle());
  ExpectLeftCleanly();
}

TEST_F(GraphicsHelpTest, ShortFileShowsAllLinesWithoutMarkers) {
  WriteHelp(10);
  StartViewer();
  const Frame f = Snapshot();
  EXPECT_FALSE(Marker(f, 106));
  EXPECT_FALSE(Marker(f, 360));
  EXPECT_EQ(HelpViewer().view.rows, 10);
  // Ten rows of blue text at y 120..210, nothing below.
  for (int r = 1; r <= 10; ++r) {
    SCOPED_TRACE(testing::Message() << "row " << r);
    EXPECT_GT(Count(f, 1, 107, 110 + 10 * r - 4, 400, 110 + 10 * r + 4), 10);
  }
  EXPECT_EQ(Count(f, 1, 107, 216, 517, 371), 0);
  Keys({"PgDn", "End"});
  EXPECT_EQ(Top(), 0);
  Keys({"Esc"});
  ExpectLeftCleanly();
}

// The stroked font is proportional: 72 wide characters are far wider than the window. Such
// lines end short of the scroll markers, so nothing outside the text area (106, 114)-(524, 371)
// and nothing on the markers differs from the same pages with those lines empty, and leaving the
// viewer restores every pixel.
TEST_F(GraphicsHelpTest, WideLinesStayInsideTheTextArea) {
  const std::string wide[] = {
      std::string(72, 'm'),
      "ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijklmnopqrstuvwxyz 0123456789 ()[]{}<>"};
  // Records 0, 1, 25 and 26 are wide: at top 0 and at top 1 they reach both markers' rows.
  const int wide_records[] = {0, 1, 25, 26};
  auto outside_or_marker = [](int x, int y) {
    const bool marker = x >= 518 && x <= 524 && ((y >= 106 && y <= 120) || (y >= 360 && y <= 374));
    return marker || x < 106 || x > 524 || y < 114 || y > 371;
  };
  Frame pages[2][2];  // [with the wide lines][top 0, top 1]
  for (const bool with_wide : {false, true}) {
    SCOPED_TRACE(with_wide ? "wide lines" : "empty lines");
    wc_test::ResetLibraryState();
    std::vector<std::string> lines = NumberedLines(40);
    for (const int k : wide_records) lines[k] = with_wide ? wide[k % 2] : "";
    WriteLines(lines);
    StartViewer();
    ASSERT_FALSE(H().Finished());
    pages[with_wide][0] = Snapshot();
    Keys({"Down"});
    ASSERT_EQ(Top(), 1);
    pages[with_wide][1] = Snapshot();
    Keys({"Esc"});
    ExpectLeftCleanly();
    host.reset();
  }
  for (int page = 0; page < 2; ++page) {
    SCOPED_TRACE(testing::Message() << "top " << page);
    const Frame& got = pages[1][page];
    const Frame& want = pages[0][page];
    int changed = 0;
    for (int y = 0; y < pc::Graphics::kHeight; ++y)
      for (int x = 0; x < pc::Graphics::kWidth; ++x)
        if (outside_or_marker(x, y) && At(got, x, y) != At(want, x, y)) ++changed;
    EXPECT_EQ(changed, 0) << "pixels outside the text area or on a marker";
    // The wide lines are shown up to the markers, not dropped.
    for (const int k : wide_records) {
      const int row = k - page + 1;
      if (row < 1 || row > 25) continue;
      const int y = 110 + 10 * row;
      EXPECT_GT(Count(got, 1, 480, y - 5, 517, y + 5), 0) << "row " << row << " ends early";
    }
  }
}

// A missing file gives the graphics error box "Helpfile not found"; no viewer window opens.
TEST_F(GraphicsHelpTest, MissingFileShowsTheErrorBox) {
  StartViewer("nothere.hlp");
  ASSERT_FALSE(H().Finished());
  EXPECT_EQ(uilib::GraphWindowDepth(), 1);
  const Frame f = Snapshot();
  EXPECT_EQ(At(f, 300, 280), 15) << "the white notice panel";
  EXPECT_GT(Count(f, 15, 168, 209, 472, 221), 20) << "the message";
  Keys({"Enter"});
  ExpectLeftCleanly();
}

}  // namespace

/*
 * Drives the help viewer with simulated keys, mouse clicks and help files, then reads the text
 * screen and the viewer's own state. A test writes the file first, starts a program that calls
 * ShowHelp or ShowHelpInstall, and gets control back while the viewer waits for input. From there
 * it sends input and checks the page, the markers and the colours. Record numbers count from 0 and
 * page rows from 1, so on an unscrolled page record n stands in row n + 1.
 */
#include "uilib/help_viewer.h"

#include "rtl/cp437.h"
#include "text_ui_fixture.h"
#include "uilib/text_helpers.h"

namespace uitest {
namespace {

using uilib::HelpViewer;
using uilib::Lib;

// The viewer's text window: screen columns 4..76, rows 4..21; the markers at column 75.
constexpr int kLeft = 4, kTop = 4, kMarkerCol = 75, kUpRow = 4, kDownRow = 21;
// An attribute holds the text colour in its low four bits and the background above them: blue on
// grey is 1 + 16 * 7 = 113, white on grey 127 and white on magenta 95.
constexpr uint8_t kTextAttr = 1 + 16 * 7, kEmphasisAttr = 15 + 16 * 7, kMarkerAttr = 15 + 16 * 5;

// "Zeile 1" .. "Zeile n"; `words` puts a word behind the lines of the given records.
std::vector<std::string> Lines(int n, const std::vector<std::pair<int, std::string>>& words = {}) {
  std::vector<std::string> lines;
  for (int k = 1; k <= n; ++k) lines.push_back("Zeile " + std::to_string(k));
  // The numbers in the text start at 1, so a word for record 39 lands behind "Zeile 40". The
  // record must be below n, because the index is not checked.
  for (const auto& [record, word] : words) lines[record] += " " + word;
  return lines;
}

// Row r of the page stands on screen row 3 + r, so the rows 1 to 18 used below are the screen rows
// 4 to 21.
class HelpViewerTest : public TextUiTest {
 protected:
  // Leaves the viewer waiting on its first page. The colour is captured by value because the
  // program is still running after this helper has returned.
  void StartViewer(const std::vector<std::string>& lines, int text_colour = 1) {
    WriteHelpFile("wavecap.hlp", lines);
    Run([text_colour] {
      FillScreen();
      uilib::ShowHelp("wavecap.hlp", text_colour, 7);
    });
    // A failed assertion in a helper leaves only the helper, so the calling test still goes on.
    ASSERT_FALSE(Done());
  }
  // Row r of the page, trailing spaces and the marker column left out.
  std::string Row(int r) { return uilib::TrimRight(Text(kLeft, kTop - 1 + r, 71)); }
  int Top() { return HelpViewer().view.top; }
  // 24 and 25 are the up and down arrows of code page 437.
  bool UpMarker() { return host().CharAt(kMarkerCol, kUpRow) == 24; }
  bool DownMarker() { return host().CharAt(kMarkerCol, kDownRow) == 25; }
  // The rows written in the emphasis colour.
  std::vector<int> Highlighted() {
    // A row is judged by its first column alone, so a highlight has to begin at the left edge to
    // be seen here.
    std::vector<int> rows;
    for (int r = 1; r <= 18; ++r)
      if (Attr(kLeft, kTop - 1 + r) == kEmphasisAttr) rows.push_back(r);
    return rows;
  }
  // The first Enter opens the search field, the second starts the search. An empty word types
  // nothing and leaves the field as it is, which is how a test repeats the last search.
  void Search(const std::string& word) {
    Keys({"Enter"});
    ASSERT_EQ(Text(9, 9, 9), "<Suche ?>");
    if (!word.empty()) TypeText(word);
    Keys({"Enter"});
  }
  bool SearchOpen() { return Text(9, 9, 9) == "<Suche ?>"; }
};

TEST_F(HelpViewerTest, AShortFileShowsAllItsLinesWithoutMarkersAndLeavesTheScreenAsItWas) {
  WriteHelpFile("wavecap.hlp", Lines(10));
  Cells before{};
  Run([&] {
    // A known pattern below the window makes an incomplete restore show when the two screens are
    // compared at the end.
    FillScreen();
    before = Capture();
    uilib::ShowHelp("wavecap.hlp", 1, 7);
  });
  EXPECT_EQ(Text(4, 3, 9), "< Hilfe >");
  for (int r = 1; r <= 10; ++r) EXPECT_EQ(Row(r), "Zeile " + std::to_string(r));
  for (int r = 11; r <= 18; ++r) EXPECT_EQ(Row(r), "");
  EXPECT_EQ(Attr(kLeft, kTop), kTextAttr);
  // The mask 0x70 keeps the background bits only, so the shadow's character and text colour are
  // left open.
  EXPECT_EQ(Attr(78, 5) & 0x70, 0) << "black shadow";
  EXPECT_FALSE(UpMarker());
  EXPECT_FALSE(DownMarker());
  // Ten lines fit into 18 rows, so 0 is the only valid top and these keys have nowhere to go.
  Keys({"PgDn", "End", "Down"});
  EXPECT_EQ(Top(), 0);
  EXPECT_EQ(Row(1), "Zeile 1");
  Keys({"Esc"});
  ASSERT_TRUE(Done());
  EXPECT_EQ(Screen(), before);
  EXPECT_FALSE(Lib().Escaped) << "wavecap's viewer leaves Escaped alone";
}

// With 100 lines and 18 rows the last page starts at 100 - 18 = 82. Five PgDn pass 18, 36, 54 and
// 72, and the fifth is cut from 90 to 82. End and PgUp give 82 - 18 = 64.
TEST_F(HelpViewerTest, NavigationKeysMoveThePageWithinTheFile) {
  const struct Case {
    std::vector<std::string> keys;
    int top;
  } cases[] = {
      {{}, 0},
      {{"Down"}, 1},
      {{"Down", "Up", "Up"}, 0},
      {{"PgDn"}, 18},
      {{"PgDn", "PgDn", "PgDn", "PgDn", "PgDn"}, 82},
      {{"End"}, 82},
      {{"End", "Down"}, 82},
      {{"End", "PgUp"}, 64},
      {{"End", "Home"}, 0},
      {{"PgUp"}, 0},
      {{"Kp2", "Kp2"}, 2},
  };
  for (const Case& c : cases) {
    std::string trace;
    for (const std::string& k : c.keys) trace += k + " ";
    SCOPED_TRACE("keys: " + trace);
    StartViewer(Lines(100));
    for (const std::string& k : c.keys) host().Key(k);
    ASSERT_TRUE(host().RunUntilIdle());
    EXPECT_EQ(Top(), c.top);
    EXPECT_EQ(Row(1), "Zeile " + std::to_string(c.top + 1));
    EXPECT_EQ(Row(18), "Zeile " + std::to_string(c.top + 18));
    // A marker shows only when there are more lines on its side: a page in the middle has both,
    // the first and the last page have one.
    EXPECT_EQ(UpMarker(), c.top > 0);
    EXPECT_EQ(DownMarker(), c.top < 82);
    if (c.top > 0) {
      EXPECT_EQ(Attr(kMarkerCol, kUpRow), kMarkerAttr);
    }
    if (c.top < 82) {
      EXPECT_EQ(Attr(kMarkerCol, kDownRow), kMarkerAttr);
    }
    Keys({"F10"});
    EXPECT_TRUE(Done()) << "F10 leaves";
  }
}

// A hit goes to row 10 where the file allows it: record 39 gives top 39 - 9 = 30. Near the start
// top is held at 0, so record 5 stays in row 6. Near the end it is held at 82, so record 98 lands
// in row 98 - 82 + 1 = 17.
TEST_F(HelpViewerTest, SearchHighlightsTheFirstHit) {
  const struct Case {
    const char* name;
    int lines;
    std::vector<std::pair<int, std::string>> words;
    std::string typed;
    int top;
    int row;  // highlighted row, 0 = none
  } cases[] = {
      {"hit in record 39, any capitals", 100, {{39, "Zebra"}}, "zEbRa", 30, 10},
      {"hit in record 5", 100, {{5, "Zebra"}}, "ZEBRA", 0, 6},
      {"hit in record 8", 100, {{8, "Zebra"}}, "zebra", 0, 9},
      {"hit in record 9", 100, {{9, "Zebra"}}, "zebra", 0, 10},
      {"spaces are left out of the pattern", 100, {{39, "Zebra"}}, "ze  bra", 30, 10},
      {"a hit near the end pulls the page back", 100, {{98, "Zebra"}}, "zebra", 82, 17},
      {"the last line", 100, {{99, "Zebra"}}, "zebra", 82, 18},
      {"no hit keeps the page", 100, {{39, "Zebra"}}, "Gnu", 0, 0},
      {"a short file", 5, {{4, "Zebra"}}, "zebra", 0, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << ": \"" << c.typed << "\"");
    StartViewer(Lines(c.lines, c.words));
    Search(c.typed);
    ASSERT_FALSE(Done());
    EXPECT_FALSE(SearchOpen());
    EXPECT_EQ(Top(), c.top);
    EXPECT_EQ(Row(1), "Zeile " + std::to_string(c.top + 1));
    // Comparing the whole list also shows that no second row is emphasised.
    EXPECT_EQ(Highlighted(), c.row ? std::vector<int>{c.row} : std::vector<int>{});
    if (c.row) {
      EXPECT_NE(Row(c.row).find("Zebra"), std::string::npos);
    }
    // The highlight lasts one page: the next round draws it plain.
    Keys({"Home"});
    // The cases with top 0 carry this check, since Home leaves their hit on the page. After the
    // hit in record 39 it also scrolls the line out of sight.
    EXPECT_TRUE(Highlighted().empty());
  }
}

// A repeated search resumes at last_hit + 2. After record 5 that is record 7, so the next hit is
// record 50, with top 50 - 9 = 41. After record 50 it resumes at 52, finds nothing and keeps the
// page.
TEST_F(HelpViewerTest, RepeatedSearchGoesOnTwoAfterTheLastHitUnlessThePageMoved) {
  StartViewer(Lines(100, {{5, "Zebra"}, {6, "Zebra"}, {50, "Zebra"}}));
  Search("zebra");
  EXPECT_EQ(HelpViewer().view.last_hit, 5);
  EXPECT_EQ(Highlighted(), std::vector<int>{6});
  Search("");  // the same text again: from record 7, so record 6 is passed over
  EXPECT_EQ(Top(), 41);
  EXPECT_EQ(Highlighted(), std::vector<int>{10});
  Keys({"Down"});
  Search("");  // after a navigation key it starts again at record 0
  EXPECT_EQ(Top(), 0);
  EXPECT_EQ(Highlighted(), std::vector<int>{6});
  Search("");
  Search("");  // past the last hit: nothing more is found
  EXPECT_EQ(Top(), 41);
  EXPECT_TRUE(Highlighted().empty());
}

TEST_F(HelpViewerTest, EscapedSearchAndAnEmptyFieldSearchNothing) {
  StartViewer(Lines(100, {{39, "Zebra"}}));
  Keys({"Enter"});
  TypeText("zebra");
  Keys({"Esc"});
  EXPECT_FALSE(SearchOpen());
  EXPECT_EQ(Top(), 0);
  EXPECT_TRUE(Highlighted().empty());
  // Esc drops what was typed, so the field still holds its 20 blanks. Spaces are left out of the
  // pattern, so the search that follows has an empty one, which must not count as a match in the
  // first line.
  EXPECT_EQ(HelpViewer().view.search, std::string(20, ' ')) << "the search text stays";
  Search("");
  EXPECT_TRUE(Highlighted().empty());
}

// A page is drawn in the current colours: the caller's, except right after a search, whose
// closing windows leave the window text colour, and below a highlight, which ends in it too.
TEST_F(HelpViewerTest, PageColoursFollowTheCallerAndTheWindowTextColour) {
  // Colour 4 is used because the default, 1, is also the window text colour, and the two could not
  // be told apart.
  constexpr uint8_t kCallerAttr = 4 + 16 * 7;
  StartViewer(Lines(100, {{5, "Zebra"}}), 4);
  EXPECT_EQ(Attr(kLeft, kTop), kCallerAttr);
  Search("zebra");
  EXPECT_EQ(Attr(kLeft, kTop), kTextAttr);
  EXPECT_EQ(Attr(kLeft, kTop + 5), kEmphasisAttr);
  EXPECT_EQ(Attr(kLeft, kTop + 6), kTextAttr);
  Keys({"Home"});
  EXPECT_EQ(Attr(kLeft, kTop), kCallerAttr);
  EXPECT_EQ(Attr(kLeft, kTop + 6), kCallerAttr);
}

TEST_F(HelpViewerTest, RecordsShowAsManyCharactersAsTheirLengthByteSays) {
  const std::string source80 =
      "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
      "!#$%&()*+,-./:;<=>";
  // The source must be longer than the 72 characters a record can show, or the cut would not be
  // visible.
  ASSERT_EQ(source80.size(), 80u);
  const struct Case {
    int length_byte;
    std::string shown;
  } cases[] = {
      {72, source80.substr(0, 72)},
      {5, "01234"},
      {0, ""},
      {200, source80.substr(0, 72)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "length byte " << c.length_byte);
    WriteHelpFile("wavecap.hlp", {source80, "zweite"}, c.length_byte);
    Run([] { uilib::ShowHelp("wavecap.hlp", 1, 7); });
    // 72 characters fill columns 4 to 75 and so reach into the marker column, which is free
    // because two lines need no markers. Column 76 must stay blank even when the length byte says
    // 200.
    EXPECT_EQ(uilib::TrimRight(Text(kLeft, kTop, 73)), c.shown);
    EXPECT_EQ(host().CharAt(76, kTop), ' ');
    Keys({"Esc"});
    ASSERT_TRUE(Done());
  }
}

// A record takes 73 bytes: the length byte and 72 characters. The second file has 2 * 73 + 10 =
// 156 bytes, which makes two rows, and the ten bytes left over are not shown.
TEST_F(HelpViewerTest, EmptyAndTruncatedFiles) {
  const struct Case {
    const char* name;
    std::string bytes;
    int rows;
  } cases[] = {
      {"empty file", "", 0},
      {"two records and a partial third",
       std::string(1, 72) + std::string(72, 'a') + std::string(1, 72) + std::string(72, 'b') +
           std::string(10, 'c'),
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteRawFile("wavecap.hlp", c.bytes);
    Run([] { uilib::ShowHelp("wavecap.hlp", 1, 7); });
    ASSERT_FALSE(Done());
    EXPECT_EQ(HelpViewer().view.rows, c.rows);
    // The number of rows minus 18 is negative here, -18 for the empty file, so moves towards the
    // end have to be held at 0.
    Keys({"Down", "End", "PgDn", "Up"});
    Search("zebra");
    EXPECT_EQ(Top(), 0);
    for (int r = c.rows + 1; r <= 18; ++r) EXPECT_EQ(Row(r), "") << "row " << r;
    EXPECT_FALSE(UpMarker());
    EXPECT_FALSE(DownMarker());
    Keys({"Esc"});
    ASSERT_TRUE(Done());
  }
}

TEST_F(HelpViewerTest, TheMouseScrollsOnTheMarkersAndTheRightButtonLeaves) {
  // Twenty lines leave 20 - 18 = 2 steps, so top can only run from 0 to 2.
  StartViewer(Lines(20, {{3, "Zebra"}}));
  Click(40, 10);
  EXPECT_FALSE(Done());
  EXPECT_EQ(Top(), 0) << "a click beside the markers moves nothing";
  // Held on a marker the page scrolls a line every round (20 ms) up to the end of the file.
  Click(kMarkerCol, kDownRow, 1, 10);
  EXPECT_EQ(Top(), 1) << "a click shorter than the pause moves one line";
  // 200 ms would be enough for about ten rounds, but one line is left and the page stops there.
  Click(kMarkerCol, kDownRow, 1, 200);
  EXPECT_EQ(Top(), 2);
  EXPECT_EQ(Row(1), "Zeile 3");
  EXPECT_TRUE(UpMarker());
  EXPECT_FALSE(DownMarker());
  Click(kMarkerCol, kUpRow, 1, 200);
  EXPECT_EQ(Top(), 0);
  MouseAt(40, 10, 0);
  Search("zebra");
  // LastKey still holds Enter, the key that opens the search. The click that follows must not be
  // taken for it.
  EXPECT_EQ(Lib().LastKey, 13);
  Click(40, 10);
  EXPECT_FALSE(SearchOpen()) << "a click carries no key, so no search";
  Click(40, 10, 2);
  ASSERT_TRUE(Done());
}

TEST_F(HelpViewerTest, KeysTypedAheadAreConsumedBeforeThePageIsDrawn) {
  WriteHelpFile("wavecap.hlp", Lines(100));
  Run([] {
    pc::Regs r;
    // Function 5 of the BIOS keyboard interrupt stores a key, with the scan code in CH and the
    // character in CL. The scan code 0x50 is the 80 that LastKey shows below.
    r.ax = 0x0500;
    r.cx = 0x5000;  // Down, stored in the keyboard buffer before the viewer starts
    pc::M().Int(0x16, r);
    uilib::ShowHelp("wavecap.hlp", 1, 7);
  });
  // The stored key was read but did not scroll; taken as a move it would have given top 1.
  EXPECT_EQ(Top(), 0);
  EXPECT_EQ(Lib().LastKey, 80);
  Keys({"Esc"});
  ASSERT_TRUE(Done());
}

TEST_F(HelpViewerTest, AMissingFileShowsTheErrorBoxInWavecap) {
  // No help file is written, so the open fails and entry 0 of the message table appears. A single
  // Enter ends the program, so no viewer opens after the box.
  Run([] { uilib::ShowHelp("wavecap.hlp", 1, 7); });
  EXPECT_EQ(Text(28, 12, 26), "   Helpfile not found     ");
  Keys({"Enter"});
  ASSERT_TRUE(Done());
}

// A caller with the I/O checks off may leave an error pending: the viewer's open is not
// mistaken for it, and the checks are as the caller had them afterwards.
TEST_F(HelpViewerTest, AnErrorLeftPendingByTheCallerDoesNotHideTheFile) {
  WriteHelpFile("wavecap.hlp", Lines(3));
  // Both viewers have to get past the old error before they judge their own open. Otherwise the
  // missing-file box would stand where "Zeile 1" is expected.
  for (const bool installer : {false, true}) {
    SCOPED_TRACE(installer ? "installer viewer" : "wavecap viewer");
    // It starts as true so that the last check fails if the program never gets past the viewer. It
    // is read while the caller's guard is still in scope, so false is the caller's setting.
    bool checks_after = true;
    Run([&] {
      const rtl::IoChecksOff caller;
      rtl::TextFile none;
      rtl::Assign(none, "NONE.TXT");
      rtl::Reset(none);  // "file not found", left pending
      if (installer) {
        uilib::ShowHelpInstall("wavecap.hlp", 1, 7);
      } else {
        uilib::ShowHelp("wavecap.hlp", 1, 7);
      }
      checks_after = rtl::IoChecks();
    });
    EXPECT_EQ(Row(1), "Zeile 1") << host().ScreenText();
    Keys({"Esc"});
    ASSERT_TRUE(Done());
    EXPECT_FALSE(checks_after);
  }
}

TEST_F(HelpViewerTest, TheInstallerHasItsOwnMissingFileBox) {
  // Unlike the error box in wavecap, which ignores X, this one closes on it, and on the right
  // button as well.
  for (const char* closing : {"X", "right button"}) {
    SCOPED_TRACE(closing);
    Cells before{};
    Run(
        [&] {
          FillScreen();
          before = Capture();
          uilib::ShowHelpInstall("ih.hlp", 1, 7);
        },
        Startup::Install);
    EXPECT_EQ(Text(14, 9, 8), "<Fehler>");
    EXPECT_EQ(Text(15, 11, 33), "    Hilfedatei nicht gefunden    ");
    EXPECT_EQ(Attr(15, 11), 0x0F);
    EXPECT_EQ(Attr(56, 12) & 0x70, 0) << "black shadow";
    if (std::string(closing) == "X") {
      Keys({"X"});
    } else {
      Click(40, 20, 2);
    }
    ASSERT_TRUE(Done());
    EXPECT_EQ(Screen(), before);
    // The picture could match while a window still counts as open, so the window stack is checked
    // too.
    EXPECT_EQ(uilib::OpenWindowCount(), 0);
  }
}

TEST_F(HelpViewerTest, TheInstallerViewerSetsEscapedOnlyWhenLeftWithEsc) {
  // Both keys close the viewer, so Escaped is what tells them apart. ShowHelp, by contrast, leaves
  // it untouched even after Esc.
  for (const auto& [key, escaped] : {std::pair{"Esc", true}, std::pair{"F10", false}}) {
    SCOPED_TRACE(key);
    WriteHelpFile("ih.hlp", Lines(30));
    Run([] { uilib::ShowHelpInstall("ih.hlp", 1, 7); }, Startup::Install);
    EXPECT_EQ(Row(1), "Zeile 1");
    EXPECT_TRUE(DownMarker());
    Keys({key});
    ASSERT_TRUE(Done());
    EXPECT_EQ(Lib().Escaped, escaped);
  }
}

}  // namespace
}  // namespace uitest

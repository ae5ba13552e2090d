// The list choosers' shared rules (page on opening, page of a search hit, the search itself)
// and the text-mode chooser driven by keys and the mouse on a headless machine.
#include "uilib/pick_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc/mouse.h"
#include "pick_list_fixture.h"

namespace {

using wc_test::PickListRun;

std::string Trace(int count, int rows, int v) {
  return "count " + std::to_string(count) + " rows " + std::to_string(rows) + " value " +
         std::to_string(v);
}

TEST(PickListRules, InitialPagePutsTheFirstEntryUnderTheCursor) {
  const struct {
    int count, first, rows;
    uilib::PickPage page;
  } cases[] = {
      {3, 2, 3, {0, 3}},
      {100, 50, 25, {39, 12}},
      {100, 10, 25, {0, 11}},
      {100, 11, 25, {0, 12}},
      {100, 80, 25, {69, 12}},
      {100, 99, 25, {75, 25}},
      {3, 2, 5, {0, 3}},
      {30, 29, 10, {20, 10}},
      {30, 25, 10, {20, 6}},
      {0, 0, 0, {0, 1}},
      {0, 0, 5, {0, 1}},
      // A first entry of PickCount (the lowest a too large one is lowered to) keeps the
      // cursor on the last entry.
      {3, 3, 3, {0, 3}},
      {10, 10, 5, {5, 5}},
      {3, 3, 5, {0, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Trace(c.count, c.rows, c.first));
    EXPECT_EQ(uilib::InitialPickPage(c.count, c.first, c.rows), c.page);
  }
}

TEST(PickListRules, HitPageShowsTheHit) {
  const struct {
    int count, rows, hit;
    uilib::PickPage page;
  } cases[] = {
      {100, 25, 5, {0, 5}},    {100, 25, 12, {0, 12}},  {100, 25, 60, {48, 12}},
      {100, 25, 88, {76, 12}}, {100, 25, 89, {75, 14}}, {100, 25, 100, {75, 25}},
      {3, 3, 2, {0, 2}},       {3, 5, 3, {0, 3}},       {30, 10, 30, {20, 10}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Trace(c.count, c.rows, c.hit));
    EXPECT_EQ(uilib::HitPickPage(c.count, c.rows, c.hit), c.page);
  }
}

TEST(PickListRules, TopStaysWithinTheList) {
  const struct {
    int top, count, rows, want;
  } cases[] = {{-5, 30, 10, 0}, {25, 30, 10, 20}, {7, 30, 10, 7}, {4, 3, 5, 0}, {1, 0, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(Trace(c.count, c.rows, c.top));
    EXPECT_EQ(uilib::LimitPickTop(c.top, c.count, c.rows), c.want);
  }
}

struct SearchFixture : ::testing::Test {
  void SetUp() override {
    rtl::ResetHeap();
    uilib::ResetPick();
    const char* list[] = {"Alpha beta  ", "Gamma", "BETA two", "delta", "beta three", "alphabet"};
    for (int k = 1; k <= 6; ++k) ASSERT_TRUE(uilib::SetPickItem(k, list[k - 1]));
    ASSERT_TRUE(uilib::SetPickItem(7, "beta padding"));  // beyond the count: never found
  }
};

TEST_F(SearchFixture, SameTextGoesOnAfterTheLastHitAndANewOneStartsAtEntryOne) {
  uilib::PickSearch s;
  const struct {
    std::string text, last;  // the edited field, the last search text before it
    int hit;
  } steps[] = {
      {"beta    ", "", 1},
      {"beta    ", "beta    ", 3},
      {"beta    ", "beta    ", 5},
      {"beta    ", "beta    ", 0},  // no further hit up to the count
      {"BeTa", "beta    ", 1},      // another text (even by case) starts again
      {"ALPH", "BeTa", 1},
      {"ALPH", "ALPH", 6},
      {"a  b", "", 0},  // inner spaces count; only trailing ones go
      {"pha be", "", 1},
  };
  for (const auto& st : steps) {
    SCOPED_TRACE("text \"" + st.text + "\" after \"" + st.last + "\"");
    s.last_text = st.last;
    EXPECT_EQ(uilib::FindPickEntry(s, st.text, 6), st.hit);
  }
}

TEST_F(SearchFixture, ItemsAreCutAndChargedToTheHeap) {
  const size_t used = rtl::HeapUsed();
  EXPECT_TRUE(uilib::SetPickItem(8, std::string(90, 'x')));
  EXPECT_EQ(uilib::PickItem(8), std::string(80, 'x'));
  EXPECT_EQ(rtl::HeapUsed(), used + uilib::kPickItemBlock);
  EXPECT_FALSE(uilib::SetPickItem(0, "x"));
  EXPECT_FALSE(uilib::SetPickItem(1001, "x"));
  EXPECT_EQ(uilib::PickItem(1001), "");
  rtl::SetHeapBudget(rtl::HeapUsed());
  EXPECT_FALSE(uilib::SetPickItem(9, "no room"));
  EXPECT_EQ(uilib::PickItem(9), "");
}

// ---- the text-mode chooser -------------------------------------------------------------------

constexpr uint8_t kNormal = 1 + 16 * 7, kHighlight = 15 + 16 * 1, kScroll = 15 + 16 * 3;

// The entry part of page row r (screen columns 22..57).
std::string Shown(PickListRun& run, int r) {
  std::string s;
  for (int col = 22; col <= 57; ++col) s += static_cast<char>(run.h.CharAt(col, 4 + r));
  return s;
}
std::string Padded(const std::string& s) {
  return s + std::string(36 - s.size(), ' ');
}
// The row whose entry is highlighted: 0 for none, -1 for more than one.
int HighlightedRow(PickListRun& run, int rows) {
  int found = 0;
  for (int r = 1; r <= rows; ++r)
    if (run.h.AttrAt(22, 4 + r) == kHighlight) found = found == 0 ? r : -1;
  return found;
}

TEST(PickListText, PageHeightIsLimitedToFiveToEighteen) {
  const struct { int asked, rows; } cases[] = {{3, 5}, {30, 18}, {10, 10}};
  for (const auto& c : cases) {
    SCOPED_TRACE("PickRows " + std::to_string(c.asked));
    PickListRun run;
    run.NumberedList(40);
    run.rows = c.asked;
    run.Open(false);
    EXPECT_EQ(run.h.CharAt(21, 4), 218);
    EXPECT_EQ(run.h.CharAt(21, c.rows + 5), 192);
    EXPECT_EQ(run.h.CharAt(59, c.rows + 5), 217);
    for (int r = 1; r <= c.rows; ++r) EXPECT_EQ(Shown(run, r), Padded(PickListRun::Numbered(r)));
    EXPECT_EQ(HighlightedRow(run, c.rows), 1);
    EXPECT_EQ(run.Choose(), 0);
    EXPECT_EQ(run.rows_after, c.rows);
    EXPECT_EQ(run.last_key, 1);
  }
}

TEST(PickListText, SearchBarFitsThePage) {
  const struct {
    int rows;
    std::string bar;  // column 58 from screen row 6 down, after the marker places are drawn
  } cases[] = {
      {5, "\xB1?\xB1"},
      {7, "\xB1\xB1??\xB1"},
      {10, "\xB1SUCHEN\xB1"},  // the marker places cover the question marks
      {18, "\xB1\xB1\xB1\xB1?SUCHEN?\xB1\xB1\xB1\xB1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("rows " + std::to_string(c.rows));
    PickListRun run;
    run.NumberedList(c.rows);
    run.rows = c.rows;
    run.Open(false);
    std::string bar;
    for (int y = 6; y <= c.rows + 3; ++y) {
      bar += static_cast<char>(run.h.CharAt(58, y));
      const bool mark = run.h.CharAt(58, y) == '?';
      EXPECT_EQ(run.h.AttrAt(58, y), mark ? kHighlight : kNormal) << "row " << y;
    }
    EXPECT_EQ(bar, c.bar);
    EXPECT_EQ(run.Choose(), 0);
  }
}

struct TextMoveCase {
  int count;
  std::vector<std::string> input;  // key names, or "@col,row" for a left click on a cell
  int cursor, top;
};

void Feed(PickListRun& run, const std::vector<std::string>& input) {
  for (const std::string& in : input) {
    if (in[0] == '@') {
      const size_t comma = in.find(',');
      run.ClickCell(std::stoi(in.substr(1, comma - 1)), std::stoi(in.substr(comma + 1)));
    } else {
      run.h.Key(in);
    }
  }
}

TEST(PickListText, KeysAndClicksMoveWithinTheList) {
  const std::vector<std::string> down9(9, "Down");
  std::vector<std::string> down10 = down9;
  down10.push_back("Down");
  const TextMoveCase cases[] = {
      {30, down9, 10, 0},
      {30, down10, 10, 1},  // Down on the last row scrolls
      {30, {"Up"}, 1, 0},
      {30, {"Down", "Up"}, 1, 0},
      {30, {"PgDn"}, 1, 10},
      {30, {"PgDn", "PgDn"}, 1, 20},
      {30, {"PgDn", "PgDn", "PgDn"}, 10, 20},
      {30, {"End"}, 10, 20},
      {30, {"End", "Down"}, 10, 20},  // nothing after the last entry
      {30, {"End", "Up", "Up"}, 8, 20},
      {30, {"End", "Home"}, 1, 0},
      {30, {"End", "PgUp"}, 1, 10},
      {30, {"End", "PgUp", "PgUp"}, 1, 0},
      {3, {"PgDn"}, 3, 0},
      {3, {"End"}, 3, 0},
      {3, {"Down", "Down", "Down"}, 3, 0},
      // Clicks: entry rows move the cursor, the bar's ends page.
      {30, {"@30,9"}, 5, 0},
      {3, {"@30,9"}, 3, 0},  // at most the count
      {30, {"@58,13"}, 1, 10},
      {30, {"@58,13", "@58,13", "@58,13"}, 10, 20},
      {30, {"End", "@58,6"}, 1, 10},
      {30, {"PgDn", "@58,6", "@58,6"}, 1, 0},
      {30, {"@20,9", "@57,9", "@58,14"}, 1, 0},  // outside the entries and the bar
  };
  for (const TextMoveCase& c : cases) {
    std::string trace = "count " + std::to_string(c.count) + ":";
    for (const std::string& k : c.input) trace += " " + k;
    SCOPED_TRACE(trace);
    PickListRun run;
    run.NumberedList(c.count);
    run.rows = 10;
    run.Open(false);
    Feed(run, c.input);
    ASSERT_TRUE(run.h.RunUntilIdle());
    ASSERT_FALSE(run.returned);
    EXPECT_EQ(HighlightedRow(run, 10), c.cursor);
    EXPECT_EQ(Shown(run, 1), Padded(PickListRun::Numbered(c.top + 1)));
    EXPECT_EQ(run.h.CharAt(58, 6), c.top > 0 ? 24 : 177);
    EXPECT_EQ(run.h.AttrAt(58, 6), c.top > 0 ? kScroll : kNormal);
    EXPECT_EQ(run.h.CharAt(58, 13), c.top + 10 < c.count ? 25 : 177);
    EXPECT_EQ(run.Choose(), c.top + c.cursor - 1);
    EXPECT_FALSE(run.escaped);
  }
}

TEST(PickListText, ClickOnTheCursorRowChooses) {
  PickListRun run;
  run.NumberedList(30);
  run.rows = 10;
  run.first = 3;
  run.Open(false);
  run.ClickCell(40, 8);  // the cursor row: entry 4 on row 4
  ASSERT_TRUE(run.h.RunUntilIdle());
  ASSERT_TRUE(run.returned);
  EXPECT_EQ(run.result, 3);
  EXPECT_FALSE(run.escaped);
  EXPECT_EQ(run.last_key, 1);
}

TEST(PickListText, EscAndTheRightButtonCancel) {
  for (bool right_button : {false, true}) {
    SCOPED_TRACE(right_button ? "right button" : "Esc");
    PickListRun run;
    run.NumberedList(30);
    run.rows = 10;
    run.Open(false);
    run.h.Key("Down");
    if (right_button) {
      run.ClickCell(30, 12, 2);
    } else {
      run.h.Key("Esc");
    }
    ASSERT_TRUE(run.h.RunUntilIdle());
    ASSERT_TRUE(run.returned);
    EXPECT_TRUE(run.escaped);
    EXPECT_EQ(run.result, 1);
    // The box is gone.
    EXPECT_NE(run.h.CharAt(21, 4), 218);
  }
}

TEST(PickListText, EmptyListSelectsNothingBeyondIt) {
  PickListRun run;
  run.rows = 5;
  run.Open(false);
  // The page shows the caller's padding, but the cursor cannot go there.
  EXPECT_EQ(Shown(run, 1), Padded("PAD"));
  Feed(run, {"PgDn", "Down", "End", "@30,7"});
  EXPECT_EQ(run.Choose(), 0);
  EXPECT_FALSE(run.escaped);
}

TEST(PickListText, SearchRepeatsFromTheLastHitAndCancelsOnBlanks) {
  PickListRun run;
  run.entries = {"Alpha beta", "Gamma", "BETA two", "delta", "beta three", "alphabet"};
  run.rows = 5;
  run.Open(false);
  run.h.Type("?");
  ASSERT_TRUE(run.h.RunUntilIdle());
  EXPECT_TRUE(run.h.ScreenContains("< Eingabe >"));
  EXPECT_TRUE(run.h.ScreenContains("<ESC>=Break"));
  const struct {
    std::string typed;
    int top, cursor;
  } steps[] = {{"beta", 0, 1}, {"", 1, 2}, {"", 1, 4}, {"alph", 0, 1}};
  for (const auto& s : steps) {
    SCOPED_TRACE("typed \"" + s.typed + "\"");
    run.h.Type(s.typed);
    run.h.Key("Enter");
    ASSERT_TRUE(run.h.RunUntilIdle());
    EXPECT_FALSE(run.h.ScreenContains("< Eingabe >"));
    EXPECT_EQ(HighlightedRow(run, 5), s.cursor);
    EXPECT_EQ(Shown(run, 1), Padded(run.entries[static_cast<size_t>(s.top)]));
    run.h.Type(" ");  // the next search
  }
  // A field of blanks cancels the search; the list stays where it was.
  for (int i = 0; i < 4; ++i) run.h.Key("Del");
  run.h.Key("Enter");
  ASSERT_TRUE(run.h.RunUntilIdle());
  EXPECT_FALSE(run.h.ScreenContains("< Eingabe >"));
  EXPECT_FALSE(run.returned);
  EXPECT_EQ(run.Choose(), 0);
  EXPECT_FALSE(run.escaped);
  EXPECT_FALSE(uilib::Lib().InsertMode);
}

TEST(PickListText, PointerMovesToTheBoxAndBack) {
  PickListRun run;
  run.NumberedList(10);
  run.mouse_col = 5;
  run.mouse_row = 20;
  run.Open(false);
  const pc::PointerView inside = run.h.machine().Part<pc::Mouse>()->View();
  EXPECT_EQ(inside.x, 39 * 8);
  EXPECT_EQ(inside.y, 9 * 8);
  run.Choose();
  const pc::PointerView after = run.h.machine().Part<pc::Mouse>()->View();
  EXPECT_EQ(after.x, 4 * 8);
  EXPECT_EQ(after.y, 19 * 8);
}

}  // namespace

// The graphics-mode list chooser driven by keys and the mouse on a headless machine.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pick_list_fixture.h"

namespace {

using wc_test::PickListRun;

// A driver position inside page row r (the mouse reports it plus one).
int RowY(int r) {
  return 62 + 14 * (r - 1) + 5 - 1;
}
constexpr int kEntryX = 250;
constexpr int kScrollX = 455;

struct PageCase {
  int count, first;
  int rows, cursor, top;
};

TEST(PickList, OpensWithTheFirstEntryUnderTheCursor) {
  const PageCase cases[] = {
      {3, 2, 3, 3, 0},                               // three rows, cursor on the last
      {100, 50, 25, 12, 39},                         // a full page, cursor in the middle
      {100, 0, 25, 1, 0},    {100, 99, 25, 25, 75},  // the last entry: the page cannot go further
      {30, 7, 25, 8, 0},
  };
  for (const PageCase& c : cases) {
    SCOPED_TRACE("count " + std::to_string(c.count) + " first " + std::to_string(c.first));
    PickListRun run;
    run.NumberedList(c.count);
    run.first = c.first;
    run.Open(true);
    EXPECT_EQ(run.CursorRow(), c.cursor);
    for (int r = 1; r <= c.rows; ++r) {
      SCOPED_TRACE("row " + std::to_string(r));
      EXPECT_TRUE(run.RowShows(r, PickListRun::Numbered(c.top + r)));
    }
    // The padding below a short list stays off the page.
    if (c.rows < 25) {
      EXPECT_TRUE(run.RowShows(c.rows + 1, ""));
    }
    EXPECT_EQ(run.Choose(), c.first);
    EXPECT_FALSE(run.escaped);
    EXPECT_EQ(run.last_key, 1);
  }
}

TEST(PickList, ClickOnTheCursorRowChoosesAndElsewhereOnlyMoves) {
  PickListRun run;
  run.NumberedList(10);
  run.Open(true);
  run.Click(kEntryX, RowY(4));
  ASSERT_TRUE(run.h.RunUntilIdle());
  EXPECT_FALSE(run.returned);
  EXPECT_EQ(run.CursorRow(), 4);
  // Below the last row the click lands on the last row.
  run.Click(kEntryX, RowY(20));
  ASSERT_TRUE(run.h.RunUntilIdle());
  EXPECT_FALSE(run.returned);
  EXPECT_EQ(run.CursorRow(), 10);
  run.Click(kEntryX, RowY(10));
  ASSERT_TRUE(run.h.RunUntilIdle());
  ASSERT_TRUE(run.returned);
  EXPECT_EQ(run.result, 9);
  EXPECT_FALSE(run.escaped);
  EXPECT_EQ(run.last_key, 1);
}

TEST(PickList, EscAndTheRightButtonCancelOnTheHighlightedEntry) {
  for (bool right_button : {false, true}) {
    SCOPED_TRACE(right_button ? "right button" : "Esc");
    PickListRun run;
    run.NumberedList(40);
    run.first = 5;
    run.Open(true);
    run.h.Key("Down");
    if (right_button) {
      run.Click(kEntryX, RowY(2), 2);
    } else {
      run.h.Key("Esc");
    }
    ASSERT_TRUE(run.h.RunUntilIdle());
    ASSERT_TRUE(run.returned);
    EXPECT_TRUE(run.escaped);
    EXPECT_EQ(run.result, 6);
    EXPECT_EQ(run.last_key, 1);
  }
}

struct MoveCase {
  std::vector<const char*> keys;  // key names, or "click-up" / "click-down" on the scroll bar
  int cursor, top;
};

TEST(PickList, KeysAndScrollBarMoveWithinTheList) {
  // 30 entries: a page of 25 that can move down by 5.
  const MoveCase cases[] = {
      {{"Down"}, 2, 0},
      {{"Up"}, 1, 0},
      {{"PgDn"}, 25, 0},
      {{"PgDn", "PgDn"}, 25, 5},
      {{"PgDn", "Down"}, 25, 1},
      {{"PgDn", "Down", "Up"}, 24, 1},
      {{"PgDn", "PgDn", "PgUp"}, 1, 5},
      {{"PgDn", "PgDn", "PgUp", "Up", "PgUp"}, 1, 0},
      {{"click-down"}, 25, 0},
      {{"click-down", "click-down"}, 25, 5},
      {{"click-down", "click-down", "click-up", "click-up"}, 1, 0},
  };
  for (const MoveCase& c : cases) {
    std::string trace;
    for (const char* k : c.keys) trace += std::string(k) + " ";
    SCOPED_TRACE(trace);
    PickListRun run;
    run.NumberedList(30);
    run.Open(true);
    for (const char* k : c.keys) {
      if (std::string(k) == "click-up") {
        run.Click(kScrollX, 68);
      } else if (std::string(k) == "click-down") {
        run.Click(kScrollX, 408);
      } else {
        run.h.Key(k);
      }
    }
    ASSERT_TRUE(run.h.RunUntilIdle());
    EXPECT_EQ(run.CursorRow(), c.cursor);
    EXPECT_TRUE(run.RowShows(1, PickListRun::Numbered(c.top + 1)));
    EXPECT_TRUE(run.RowShows(25, PickListRun::Numbered(c.top + 25)));
    // The markers: an arrow on light cyan where the list goes on, yellow dots where it ends.
    EXPECT_EQ(run.CountColour(451, 62, 461, 75, 11) > 0, c.top > 0);
    EXPECT_EQ(run.CountColour(451, 402, 461, 415, 11) > 0, c.top < 5);
    EXPECT_EQ(run.CountColour(451, 62, 461, 75, 14) > 0, c.top == 0);
    EXPECT_EQ(run.Choose(), c.top + c.cursor - 1);
  }
}

TEST(PickList, ShortListsHaveNoMarkers) {
  PickListRun run;
  run.NumberedList(25);
  run.Open(true);
  EXPECT_EQ(run.CountColour(451, 62, 461, 75, 11), 0);
  EXPECT_EQ(run.CountColour(451, 402, 461, 415, 11), 0);
  EXPECT_EQ(run.Choose(), 0);
}

TEST(PickList, EmptyListReturnsZero) {
  PickListRun run;
  run.Open(true);
  EXPECT_TRUE(run.RowShows(1, ""));
  run.Keys({"Down", "PgDn", "Up", "PgUp"});
  EXPECT_EQ(run.Choose(), 0);
  EXPECT_FALSE(run.escaped);
}

// Letters move the cursor only in a call that asks for it: to the first entry starting with
// the letters typed (in capitals), a letter that matches no start starting the letters again;
// the call clears the request. Entry 28 of 40 sits where a page of 25 cannot be centred on it.
// Each case starts with Down, on entry 2.
TEST(PickList, LettersJumpOnlyInTheCallThatAsks) {
  std::vector<std::string> list;
  for (int k = 1; k <= 26; ++k) list.push_back(PickListRun::Numbered(k));
  for (const char* e : {"Kilo", "Lima", "lima two"}) list.push_back(e);
  for (int k = 30; k <= 40; ++k) list.push_back("Oscar " + std::to_string(k));
  const struct {
    bool jump;
    const char* typed;
    int result;
  } cases[] = {
      {true, "l", 27},     {true, "LIM", 27}, {true, "k", 26},  {true, "lo", 29},
      {true, "oscar", 29}, {true, "z", 1},    {true, "kz", 26}, {true, "e", 0},
      {true, "kilk", 26},  {false, "l", 1},   {false, "k", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.jump ? "asked: " : "not asked: ") + c.typed);
    PickListRun run;
    run.entries = list;
    run.jump = c.jump;
    run.Open(true);
    run.Keys({"Down"});
    run.h.Type(c.typed);
    EXPECT_EQ(run.Choose(), c.result);
    EXPECT_FALSE(run.escaped);
    EXPECT_FALSE(run.jump_after);
  }
}

// Entries for the searches: "beta" in 1, 3 and 5, "alph" in 1 and 6.
std::vector<std::string> SearchList() {
  return {"Alpha beta", "Gamma", "BETA two", "delta", "beta three", "alphabet"};
}

TEST(PickList, RepeatedSearchFindsTheNextEntryAndANewTextStartsAtTheTop) {
  PickListRun run;
  run.entries = SearchList();
  run.Open(true);
  const struct {
    std::string typed;  // typed over the field, which keeps the last search text
    int row;            // the row the hit lands on
  } steps[] = {{"beta", 1}, {"", 3}, {"", 5}, {"alph", 1}, {"", 6}};
  for (const auto& s : steps) {
    SCOPED_TRACE("typed \"" + s.typed + "\"");
    run.h.Type("?");
    run.h.Type(s.typed);
    run.h.Key("Enter");
    ASSERT_TRUE(run.h.RunUntilIdle());
    EXPECT_FALSE(run.returned);
    EXPECT_EQ(run.CursorRow(), s.row);
  }
  EXPECT_EQ(run.Choose(), 5);
  EXPECT_FALSE(run.escaped);
  EXPECT_FALSE(uilib::Lib().InsertMode);
}

TEST(PickList, SearchWithoutAHitAsksAgainUntilEsc) {
  PickListRun run;
  run.entries = SearchList();
  run.first = 3;
  run.Open(true);
  // The scroll bar between the markers opens the search too.
  run.Click(kScrollX, 200);
  run.h.Type("zzzz");
  run.h.Key("Enter");
  ASSERT_TRUE(run.h.RunUntilIdle());
  EXPECT_FALSE(run.returned);
  run.h.Key("Esc");
  ASSERT_TRUE(run.h.RunUntilIdle());
  EXPECT_FALSE(run.returned);
  EXPECT_EQ(run.CursorRow(), 4);
  EXPECT_TRUE(run.RowShows(1, "Alpha beta"));
  EXPECT_EQ(run.Choose(), 3);
  EXPECT_FALSE(run.escaped);
}

TEST(PickList, SearchHitInALongListMovesThePage) {
  PickListRun run;
  run.NumberedList(100);
  run.entries[59] = "target";
  run.Open(true);
  run.h.Type(" targ");
  run.h.Key("Enter");
  ASSERT_TRUE(run.h.RunUntilIdle());
  EXPECT_EQ(run.CursorRow(), 12);
  EXPECT_TRUE(run.RowShows(1, PickListRun::Numbered(49)));
  EXPECT_EQ(run.Choose(), 59);
}

}  // namespace

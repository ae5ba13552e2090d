/*
 * Drives the graphics line editor and the input box built around it with scripted keys and clicks,
 * then compares the text, the exit flags and the pixels. The editor or box runs inside the hosted
 * program and changes the fixture's text in place; the flags are copied right after it returns,
 * and the test reads them once the host has finished. Send turns step strings into input and
 * serves both fixtures. Cursor position and insert mode carry over from step to step, so the order
 * of the steps in a case matters.
 */
#include <gtest/gtest.h>

#include "graphics_ui_fixture.h"
#include "rtl/cp437.h"
#include "support/editor_flags.h"
#include "uilib/editor_graphic.h"

namespace {

using wc_test::Frame;
using wc_test::ResetLibraryState;

const std::string kFull = "abcdefghijklmnopqrst";  // a full field of 20
// s must have at most 20 characters: for a longer one the unsigned subtraction would wrap to a
// huge count.
std::string Pad(const std::string& s) {
  return s + std::string(20 - s.size(), ' ');
}

struct GraphicsEditorTest : wc_test::GraphicsUiFixture {
  std::string text;
  std::string flags;
  bool insert_after = false;

  // Steps: a key name, "=chars" to type, "click" (left button) or "rclick" (right button).
  static void Send(hosts::Headless& host, const std::vector<std::string>& steps) {
    // This only feeds the input; callers follow it with RunUntilIdle before they look at the
    // result. Clicks go to (100, 100), away from the field, since the editor ends on a button
    // wherever the mouse is.
    for (const std::string& s : steps) {
      if (s == "click" || s == "rclick") {
        host.Mouse(100, 100, s == "click" ? 1 : 2);
        host.Mouse(100, 100, 0);
      } else if (s[0] == '=') {
        host.Type(s.substr(1));
      } else {
        host.Key(s);
      }
    }
  }
  void StartEditor(hosts::Headless& host, const std::string& initial, bool insert) {
    Start(host, [this, initial, insert] {
      // Flags left over from earlier questions: the graphics editor clears all of them.
      uilib::Lib().Escaped = uilib::Lib().HelpKey = uilib::Lib().ExitTab = true;
      uilib::Lib().InsertMode = insert;
      text = initial;
      // The field starts at x 230 and y 240, is 20 characters long and has white text (15) on blue
      // (1); the pixel checks below depend on these numbers.
      uilib::EditLineGraphic(text, 230, 240, 20, 15, 1);
      flags = wc_test::EditorFlagsSet();
      insert_after = uilib::Lib().InsertMode;
    });
  }
};

TEST_F(GraphicsEditorTest, InsertOverwriteBackspaceDelAndEnd) {
  struct Case {
    const char* what;
    std::string initial;
    bool insert;
    std::vector<std::string> steps;
    std::string want;
  };
  // End goes one place behind the last non-blank among the first 19 characters. "ab" gives
  // position 3, an empty field position 1 and a full field position 20; in the last case the "z"
  // at position 20 is not looked at, so "b" lands at position 2.
  const Case cases[] = {
      {"overwrite", Pad("abc"), false, {"=XY"}, Pad("XYc")},
      {"insert", Pad("abc"), true, {"=XY"}, Pad("XYabc")},
      {"insert drops the last character", kFull, true, {"=X"}, "Xabcdefghijklmnopqrs"},
      {"insert cuts a longer text to the field",
       kFull + "UVWXY",
       true,
       {"=X"},
       "Xabcdefghijklmnopqrs"},
      {"backspace", Pad("abc"), false, {"Right", "Right", "Backspace"}, Pad("ac")},
      {"backspace at position 1", Pad("abc"), false, {"Backspace"}, Pad("abc")},
      {"del at position 1", Pad("abc"), false, {"Del"}, Pad("bc")},
      {"del at the last position", kFull, false, {"End", "Del"}, "abcdefghijklmnopqrs "},
      {"end behind the last letter", Pad("ab"), false, {"End", "=c"}, Pad("abc")},
      {"end on an empty field", Pad(""), false, {"Right", "End", "=x"}, Pad("x")},
      {"typing at the last position replaces it",
       kFull,
       false,
       {"End", "=XYZ"},
       "abcdefghijklmnopqrsZ"},
      {"right stops at the last position",
       kFull,
       true,
       {"End", "Right", "Right", "=Q"},
       "abcdefghijklmnopqrsQ"},
      {"home", Pad("abc"), false, {"Right", "Right", "Home", "=Z"}, Pad("Zbc")},
      {"left stops at position 1", Pad("abc"), false, {"Left", "=Z"}, Pad("Zbc")},
      {"ins switches to insert", Pad("abc"), false, {"Ins", "=X"}, Pad("Xabc")},
      {"ins switches to overwrite", Pad("abc"), true, {"Ins", "=X"}, Pad("Xbc")},
      {"end ignores the last position",
       Pad("a").substr(0, 19) + "z",
       false,
       {"End", "=b"},
       Pad("ab").substr(0, 19) + "z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.what << ": \"" << c.initial << "\" insert " << c.insert);
    ResetLibraryState();
    hosts::Headless host(Config());
    StartEditor(host, c.initial, c.insert);
    Send(host, c.steps);
    host.Key("Enter");
    ASSERT_TRUE(host.RunUntilIdle());
    ASSERT_TRUE(host.Finished());
    EXPECT_EQ(text, c.want);
    EXPECT_EQ(flags, "Confirmed");
    // No case presses Ins more than once, so finding it is enough to know that the mode was
    // flipped; the != below then works as an exclusive or.
    const bool toggled = std::find(c.steps.begin(), c.steps.end(), "Ins") != c.steps.end();
    EXPECT_EQ(insert_after, c.insert != toggled);
  }
}

TEST_F(GraphicsEditorTest, EndingKeysSetTheirFlags) {
  struct Case {
    const char* step;
    std::string flags;
  };
  // The strings list every flag that is set, so the leftovers from StartEditor would show up here.
  // F1 and F10 also set ExitFKey, while F5 sets only its own flag.
  const Case cases[] = {
      {"Enter", "Confirmed"},
      {"Esc", "Escaped"},
      {"click", "Confirmed"},
      {"rclick", "Escaped"},
      {"F1", "HelpKey ExitFKey F1"},
      {"F10", "ExitFKey F10"},
      {"F5", "F5"},
      {"Tab", "ExitTab"},
      {"Up", "ExitUp"},
      {"Down", "ExitDown"},
      {"PgUp", "ExitPgUp"},
      {"PgDn", "ExitPgDn"},
      {"Ctrl+Home", "ExitCtrlHome"},
      {"Ctrl+End", "ExitCtrlEnd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    ResetLibraryState();
    hosts::Headless host(Config());
    StartEditor(host, Pad("abc"), false);
    Send(host, {c.step});
    ASSERT_TRUE(host.RunUntilIdle());
    ASSERT_TRUE(host.Finished());
    EXPECT_EQ(flags, c.flags);
    EXPECT_EQ(text, Pad("abc"));
  }
}

// The field is 20 blocks of 9x10 pixels from (x, y - 1) in the field colour with the text over
// it; the cursor is a blinking XOR underline at y + 7 under the current cell.
TEST_F(GraphicsEditorTest, FieldAndBlinkingCursor) {
  StartEditor(h, Pad("abc"), false);
  h.Key("Right");
  h.Key("Right");
  ASSERT_TRUE(h.RunUntilIdle());
  bool seen_on = false, seen_off = false;
  // The blink phase at the start is unknown, so the screen is sampled until both phases were seen,
  // 40 times at the most.
  for (int i = 0; i < 40 && !(seen_on && seen_off); ++i) {
    h.Wait(40);
    const Frame f = Snapshot();
    // Cell 3 spans x 246..254; blue 1 XOR white 15 gives 14.
    const int under = Count(f, 14, 246, 247, 254, 247);
    // The underline is either complete or absent: its 9 pixels span the whole cell, which starts
    // at 230 + 2 * 8 = 246.
    EXPECT_TRUE(under == 0 || under == 9) << under;
    seen_on |= under == 9;
    seen_off |= under == 0;
    // Stops at 245 because blocks are 9 wide but 8 apart, so column 246 already belongs to cell 3.
    EXPECT_EQ(Count(f, 14, 230, 247, 245, 247), 0) << "cursor under another cell";
  }
  EXPECT_TRUE(seen_on);
  EXPECT_TRUE(seen_off);
  h.Key("Enter");
  ASSERT_TRUE(h.RunUntilIdle());
  ASSERT_TRUE(h.Finished());
  const Frame f = Snapshot();
  EXPECT_EQ(Count(f, 14, 0, 0, 639, 479), 0) << "the cursor stayed";
  // The last block starts at 230 + 19 * 8 = 382 and ends at 390, which makes 161 columns by 10
  // rows, all of them either blue or white.
  EXPECT_EQ(Count(f, 1, 230, 239, 390, 248) + Count(f, 15, 230, 239, 390, 248), 161 * 10);
  EXPECT_GT(Count(f, 15, 230, 240, 253, 247), 10) << "no text";
  EXPECT_EQ(Count(f, 15, 254, 239, 390, 248), 0) << "text beyond \"abc\"";
  // One pixel beyond each of the four sides the screen is still black.
  EXPECT_EQ(At(f, 229, 240), 0);
  EXPECT_EQ(At(f, 391, 240), 0);
  EXPECT_EQ(At(f, 300, 238), 0);
  EXPECT_EQ(At(f, 300, 249), 0);
}

// ---- the input box ------------------------------------------------------------------------

struct InputBoxTest : wc_test::GraphicsUiFixture {
  Frame before, after;
  std::string text;
  bool escaped = false;

  void StartBox(hosts::Headless& host, const std::string& initial, bool escaped_before) {
    Start(host, [this, initial, escaped_before] {
      Scribble();
      before = Snapshot();
      text = initial;
      // Escaped is an input here as well as a result: when it is already set, the box is skipped
      // and the text is not even padded.
      uilib::Lib().Escaped = escaped_before;
      // The suffix converts the µ from the source text to its single byte in code page 437.
      uilib::InputBox(text, "< Time in µs >"_cp437);
      escaped = uilib::Lib().Escaped;
      after = Snapshot();
    });
  }
};

TEST_F(InputBoxTest, ReturnsAtOnceWhenEscapedIsSet) {
  StartBox(h, "keep me", true);
  ASSERT_TRUE(h.Finished()) << "the box waited for input";
  EXPECT_EQ(text, "keep me");
  EXPECT_TRUE(escaped);
  EXPECT_EQ(Diff(before, after).x2, -1);
}

TEST_F(InputBoxTest, KeepsTwentyCharactersAndAsksAgainOnUpAndDown) {
  struct Case {
    std::string initial;
    std::vector<std::string> steps;
    std::string want;
    bool escaped;
  };
  // Up and Down open the field again with the cursor back at position 1. "1000" becomes "10007"
  // after End and 7, and the 8 typed after Down replaces the first digit, giving "80007". Esc
  // reports Escaped but keeps what was typed.
  const Case cases[] = {
      {"", {"Enter"}, std::string(20, ' '), false},
      {"12345", {"Enter"}, Pad("12345"), false},
      {std::string(30, 'x'), {"Enter"}, std::string(20, 'x'), false},
      {"1000", {"Up", "End", "=7", "Down", "=8", "Enter"}, Pad("80007"), false},
      {"1000", {"=2", "Esc"}, Pad("2000"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "\"" << c.initial << "\"");
    ResetLibraryState();
    hosts::Headless host(Config());
    StartBox(host, c.initial, false);
    ASSERT_FALSE(host.Finished());
    const Frame open = Snapshot();
    EXPECT_EQ(uilib::GraphWindowDepth(), 1);
    EXPECT_EQ(At(open, 210, 270), 7);  // the panel
    EXPECT_EQ(At(open, 230, 239), 1);  // the field
    EXPECT_EQ(At(open, 390, 248), 1);
    EXPECT_EQ(At(open, 440 + 10, 280 + 10), 0);  // the shadow
    // Each step but the last must leave the box waiting, so they are sent and checked one at a
    // time; a case with a single step skips this loop.
    for (size_t i = 0; i + 1 < c.steps.size(); ++i) {
      GraphicsEditorTest::Send(host, {c.steps[i]});
      ASSERT_TRUE(host.RunUntilIdle());
      EXPECT_FALSE(host.Finished()) << "ended after " << c.steps[i];
    }
    GraphicsEditorTest::Send(host, {c.steps.back()});
    ASSERT_TRUE(host.RunUntilIdle());
    ASSERT_TRUE(host.Finished());
    EXPECT_EQ(text, c.want);
    EXPECT_EQ(escaped, c.escaped);
    // The box has closed its window, and the frame check that follows shows that panel, field and
    // shadow are gone.
    EXPECT_EQ(uilib::GraphWindowDepth(), 0);
    EXPECT_EQ(Diff(before, after).x2, -1);
  }
}

}  // namespace

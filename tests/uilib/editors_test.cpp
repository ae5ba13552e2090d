/*
 * Plays keys and mouse moves into the line editor on a simulated machine and looks at the text,
 * the cursor, the screen and the exit flags. A test starts the editor with Run, feeds it input,
 * lets the host run until idle, and asks Done whether the editor has ended. The editor works on
 * `text_` and reports through the shared state behind uilib::Lib(), so flags are compared after
 * the input has been processed.
 */
#include "uilib/editors.h"

#include "pc/video.h"
#include "support/editor_flags.h"
#include "text_ui_fixture.h"

namespace uitest {
namespace {

using uilib::Lib;

using wc_test::EditorFlagsSet;

// The field sits at column 11, row 6 of the whole screen.
constexpr int kCol = 11, kRow = 6;

class EditLineTest : public TextUiTest {
 protected:
  // Starts EditLine on text with the given width; the result is in text_ once it ended.
  void StartEditor(const std::string& text, int width, bool insert = false) {
    // The editor is still waiting for keys when StartEditor returns, so it works on a member; a
    // reference to the parameter would dangle by the time Input is called.
    text_ = text;
    Run([this, width, insert] {
      Lib().InsertMode = insert;
      uilib::EditLine(text_, kCol, kRow, width, 7, 1, 1, 7);
    });
  }
  // Key names; an entry starting with "=" types the rest.
  void Input(const std::vector<std::string>& keys) {
    for (const std::string& k : keys) {
      if (!k.empty() && k[0] == '=') {
        host().Type(k.substr(1));
      } else {
        host().Key(k);
      }
    }
    ASSERT_TRUE(host().RunUntilIdle());
  }
  int CursorPosition() {  // position in the field, from 1
    // The cursor's column counts from 0 and kCol from 1: at the start of the field col is 10, and
    // 10 + 1 - 11 + 1 gives position 1.
    return host().machine().Part<pc::Video>()->cursor().col + 1 - kCol + 1;
  }
  std::string text_;
};

// End goes one past the last non-space among the positions before the final one: "ab" in a field
// of 20 gives 3, and a lone "z" at 20 is passed over and gives 1. In the short text row three
// Rights lead to position 4, beyond the two characters of "ab", so the "z" moves the cursor to 5
// but is not stored.
TEST_F(EditLineTest, EditingKeys) {
  const struct Case {
    const char* name;
    std::string text;
    int width;
    bool insert;
    std::vector<std::string> keys;
    std::string want_text;
    int want_position;
  } cases[] = {
      {"overwrite typing", "abcde", 5, false, {"=XY"}, "XYcde", 3},
      {"typing at the last position", "abcde", 5, false, {"End", "=xyz"}, "abcdz", 5},
      {"insert drops the last character", "abcde", 5, true, {"=X"}, "Xabcd", 2},
      {"insert at the last position replaces", "abcde", 5, true, {"End", "=Q"}, "abcdQ", 5},
      {"backspace at 1 does nothing", "abcde", 5, false, {"Backspace"}, "abcde", 1},
      {"backspace pulls the rest left",
       "abcde",
       5,
       false,
       {"Right", "Right", "Backspace"},
       "acde ",
       2},
      {"del at the last position", "abcde", 5, false, {"End", "Del"}, "abcd ", 5},
      {"del pulls the rest left", "abcde", 5, false, {"Right", "Del"}, "acde ", 2},
      {"end after two letters",
       "ab" + std::string(18, ' '),
       20,
       false,
       {"End"},
       "ab" + std::string(18, ' '),
       3},
      {"end on an all-space field",
       std::string(20, ' '),
       20,
       false,
       {"Right", "End"},
       std::string(20, ' '),
       1},
      {"end ignores the last position",
       std::string(19, ' ') + "z",
       20,
       false,
       {"End"},
       std::string(19, ' ') + "z",
       1},
      {"home", "abcde", 5, false, {"Right", "Right", "Right", "Home"}, "abcde", 1},
      {"left stops at 1, right at the width",
       "abc",
       3,
       false,
       {"Left", "Right", "Right", "Right", "Right"},
       "abc",
       3},
      {"a short text keeps its length", "ab", 5, false, {"Right", "Right", "Right", "=z"}, "ab", 5},
      {"ins switches to insert", "abcde", 5, false, {"Ins", "=X"}, "Xabcd", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << ": \"" << c.text << "\", width " << c.width);
    StartEditor(c.text, c.width, c.insert);
    Input(c.keys);
    // The position has to be read while the editor still waits; Enter then ends it and the
    // finished text can be compared.
    ASSERT_FALSE(Done());
    EXPECT_EQ(CursorPosition(), c.want_position);
    Input({"Enter"});
    ASSERT_TRUE(Done());
    EXPECT_EQ(text_, c.want_text);
    EXPECT_EQ(EditorFlagsSet(), "Confirmed");
    EXPECT_EQ(Text(kCol, kRow, static_cast<int>(text_.size())), text_);
    // The last two arguments, 1 and 7, make 1 + 16 * 7 = 113; the first pair would make 7 + 16 * 1
    // = 23.
    EXPECT_EQ(Attr(kCol, kRow), 1 + 16 * 7) << "drawn in the end colours";
  }
}

// Flag names come in the order of EditorFlagsSet, not in the order they were set. F5 ends the
// editor without ExitFKey, so a caller that looks at that flag alone does not notice it.
TEST_F(EditLineTest, EndingKeysAndTheirFlags) {
  const struct Case {
    const char* input;
    std::string flags;
  } cases[] = {
      {"Enter", "Confirmed"},        {"Esc", "Escaped"},
      {"F1", "HelpKey ExitFKey F1"}, {"F5", "F5"},
      {"F10", "ExitFKey F10"},       {"Up", "ExitUp"},
      {"Down", "ExitDown"},          {"PgUp", "ExitPgUp"},
      {"PgDn", "ExitPgDn"},          {"Ctrl+Home", "ExitCtrlHome"},
      {"Ctrl+End", "ExitCtrlEnd"},   {"Tab", "ExitTab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    StartEditor("abc", 3);
    Input({c.input});
    ASSERT_TRUE(Done());
    EXPECT_EQ(EditorFlagsSet(), c.flags);
    EXPECT_EQ(text_, "abc");
  }
}

// The flags are set inside the program, right before the call, so that it is EditLine itself that
// meets them. Escaped survives even though Enter confirms: a caller has to clear it before
// starting the editor.
TEST_F(EditLineTest, StartClearsTheExitFlagsButNotEscapedAndHelpKey) {
  text_ = "abc";
  Run([this] {
    Lib().Escaped = Lib().HelpKey = Lib().ExitUp = Lib().ExitTab = true;
    Lib().FKeyPressed[3] = true;
    uilib::EditLine(text_, kCol, kRow, 3, 7, 1, 1, 7);
  });
  Input({"Enter"});
  ASSERT_TRUE(Done());
  EXPECT_EQ(EditorFlagsSet(), "Escaped Confirmed HelpKey");
}

TEST_F(EditLineTest, StartSetsTheCursorShapeUnlessTheCallerKeepsIt) {
  const struct Case {
    bool sets_shape, insert, mouse;
    uint8_t start, end;
  } cases[] = {
      {true, false, true, 0x0B, 0x0D}, {true, true, true, 2, 7},      {true, false, false, 11, 13},
      {true, true, false, 10, 13},     {false, false, true, 0x26, 7}, {false, true, true, 0x26, 7},
      {false, true, false, 0x26, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "sets shape " << c.sets_shape << ", insert " << c.insert
                                    << ", mouse " << c.mouse);
    options_.editor_sets_cursor_shape = c.sets_shape;
    text_ = "abc";
    Run([this, c] {
      Lib().InsertMode = c.insert;
      // Puts a known shape in place first, so the rows that keep the caller's shape can expect
      // 0x26 and 7 whatever the insert mode.
      uilib::CursorOff();
      if (c.mouse) {
        uilib::EditLine(text_, kCol, kRow, 3, 7, 1, 1, 7);
      } else {
        uilib::EditLineNoMouse(text_, kCol, kRow, 3, 7, 1, 1, 7);
      }
    });
    ASSERT_FALSE(Done()) << "the editor waits for a key";
    const pc::Video::Cursor cursor = host().machine().Part<pc::Video>()->cursor();
    // As int, so that a failure prints numbers and not characters.
    EXPECT_EQ(int(cursor.start), int(c.start));
    EXPECT_EQ(int(cursor.end), int(c.end));
    Input({"Enter"});
    ASSERT_TRUE(Done());
  }
}

// The editor parks the pointer at column 40, row 12 (driver 312, 88) and watches it.
TEST_F(EditLineTest, TheMouseActsLikeTheCursorKeys) {
  // A character cell is 8 driver units wide and high: column 40 is (40 - 1) * 8 = 312 and row 12
  // is (12 - 1) * 8 = 88. Going to x 320 is therefore one cell right and moves the cursor to 2,
  // while one cell up or down ends the editor.
  const struct Case {
    const char* name;
    int x, y, buttons;
    std::string flags;
    int position;  // 0: the editor ended
  } cases[] = {
      {"moved down", 312, 96, 0, "ExitDown", 0},  {"moved up", 312, 80, 0, "ExitUp", 0},
      {"moved right", 320, 88, 0, "", 2},         {"left button", 312, 88, 1, "Confirmed", 0},
      {"right button", 312, 88, 2, "Escaped", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartEditor("abcde", 5);
    host().Mouse(c.x, c.y, c.buttons);
    // The release comes at the same point, so it completes the click without adding a movement.
    if (c.buttons) host().Mouse(c.x, c.y, 0);
    ASSERT_TRUE(host().RunUntilIdle());
    EXPECT_EQ(Done(), c.position == 0);
    if (c.position != 0) {
      EXPECT_EQ(CursorPosition(), c.position);
    }
    EXPECT_EQ(EditorFlagsSet(), c.flags);
    EXPECT_EQ(text_, "abcde");
  }
}

}  // namespace
}  // namespace uitest

/*
 * Runs the graphics message boxes and the printer error box on a headless machine and checks their
 * input, their drawing and what they leave behind. StartBox runs a box inside the hosted program
 * over a scribbled picture; the test body then inspects the open box from outside, feeds keys or
 * mouse events and lets the machine run until idle. Fields that the program fills after the box,
 * such as after and result, belong to this run only once host.Finished() is true. Library state is
 * global, hence the reset before each new host in the case loops.
 */
#include "uilib/graphics_boxes.h"

#include <gtest/gtest.h>

#include "graphics_ui_fixture.h"
#include "pc/printer.h"
#include "pc/speaker.h"

namespace {

using wc_test::Frame;
using wc_test::ResetLibraryState;

struct GraphicsBoxesTest : wc_test::GraphicsUiFixture {
  Frame before, after;
  bool escaped = false;
  bool result = false;
  size_t heap_before = 0, heap_after = 0;
  pc::TextSettings text_after;

  // Starts a program that shows one box over a busy picture and keeps what it left behind.
  void StartBox(hosts::Headless& host, std::function<bool()> box) {
    // The lambda holds its own copy of box, because the program can still be waiting inside it
    // after StartBox has returned.
    Start(host, [this, box] {
      Scribble();
      before = Snapshot();
      heap_before = rtl::HeapUsed();
      // Cleared just before the box, so a true value afterwards was set during the box.
      uilib::Lib().Escaped = false;
      result = box();
      escaped = uilib::Lib().Escaped;
      after = Snapshot();
      heap_after = rtl::HeapUsed();
      text_after = uilib::Gfx()->GetTextSettings();
    });
  }
  void ExpectScreenRestored() {
    // Diff gives x2 as -1 when the two frames are equal.
    EXPECT_EQ(Diff(before, after).x2, -1) << "pixels under the box not restored";
    EXPECT_EQ(heap_after, heap_before);
  }
  // Gives ErrorBox(0) the bool signature that StartBox takes; the true is constant and says
  // nothing about the box.
  static bool Error0() {
    uilib::ErrorBox(0);
    return true;
  }
};

// The reported position is the pixel plus one: " [OK]" answers to driver pixels 294..342 and
// 237..252. The right button alone closes the box anywhere.
TEST_F(GraphicsBoxesTest, NoticeBoxClickAreas) {
  struct Case {
    int x, y, buttons;
    bool closes;
  };
  // The left-button cases sit on two opposite corners and one pixel beyond each edge: 293 and 343
  // in x, 236 and 253 in y. Buttons value 3 is left and right together; it acts like the left
  // button, closing the box on [OK] but not at (10, 10).
  const Case cases[] = {
      {294, 237, 1, true},  {342, 252, 1, true},  {318, 245, 1, true},  {293, 245, 1, false},
      {343, 245, 1, false}, {318, 236, 1, false}, {318, 253, 1, false}, {10, 10, 2, true},
      {318, 245, 2, true},  {318, 245, 3, true},  {10, 10, 3, false},   {200, 215, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "click at driver (" << c.x << ", " << c.y << ") buttons " << c.buttons);
    ResetLibraryState();
    hosts::Headless host(Config());
    StartBox(host, Error0);
    ASSERT_FALSE(host.Finished());
    host.Mouse(c.x, c.y, c.buttons);
    host.Mouse(c.x, c.y, 0);
    ASSERT_TRUE(host.RunUntilIdle());
    EXPECT_EQ(host.Finished(), c.closes);
    if (!c.closes) {
      // A click that misses must leave the box open and still answering to Enter.
      EXPECT_EQ(uilib::GraphWindowDepth(), 1);
      host.Key("Enter");
      ASSERT_TRUE(host.RunUntilIdle());
      ASSERT_TRUE(host.Finished());
    }
    // Escaped ends up true however the box was closed, even by Enter or a click on [OK].
    EXPECT_TRUE(escaped);
    EXPECT_TRUE(uilib::Mouse().MouseInPixels);
    ExpectScreenRestored();
  }
}

// Enter and Esc close the box; other keys, extended ones too, are read and ignored.
TEST_F(GraphicsBoxesTest, NoticeBoxKeys) {
  struct Case {
    const char* key;
    bool closes;
    int last_key;
  };
  const Case cases[] = {{"Enter", true, 13},
                        {"Esc", true, 27},
                        {"A", false, 'a'},
                        {"F1", false, 0},
                        {"Space", false, ' '}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    ResetLibraryState();
    hosts::Headless host(Config());
    StartBox(host, [] {
      uilib::InfoBox("< Info >", "line", "");
      return true;
    });
    host.Key(c.key);
    ASSERT_TRUE(host.RunUntilIdle());
    EXPECT_EQ(host.Finished(), c.closes);
    // Checked before the Esc below, which would replace the last key with 27. An extended key such
    // as F1 leaves 0.
    EXPECT_EQ(uilib::Lib().LastKey, c.last_key);
    if (!c.closes) {
      host.Key("Esc");
      ASSERT_TRUE(host.RunUntilIdle());
      ASSERT_TRUE(host.Finished());
    }
    EXPECT_TRUE(escaped);
    ExpectScreenRestored();
  }
}

// Leading spaces are dropped, the rest is cut to 35 characters, and an odd space goes to the left:
// "   abcd" keeps 4 characters, so the 31 spaces split into 16 before and 15 after.
TEST(CentreNoticeLine, CentresInThirtyFiveCharacters) {
  struct Case {
    std::string in, out;
  };
  const std::string s16(16, ' ');
  const Case cases[] = {
      {"abc", s16 + "abc" + s16},
      {"   abcd", s16 + "abcd" + std::string(15, ' ')},
      {"", std::string(35, ' ')},
      {"     ", std::string(35, ' ')},
      {"x  ", s16 + "x  " + s16},  // trailing spaces count
      {std::string(40, 'w'), std::string(35, 'w')},
      {std::string(34, 'v'), ' ' + std::string(34, 'v')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("\"" + c.in + "\"");
    EXPECT_EQ(uilib::CentreNoticeLine(c.in), c.out);
  }
}

// Each line that is not empty gets its blue bar with the centred text in white; an empty
// line gets no bar. The error box always has its bar.
TEST_F(GraphicsBoxesTest, NoticeBoxLinesBarsAndButton) {
  struct Bar {
    int y1;  // bar rows y1..y1 + 12 from x 168 to 472
    bool shown;
    // The columns come from 35 cells of 8 pixels starting at x 170. "abc" has 16 spaces before it,
    // so it covers 170 + 128 = 298 to 298 + 23 = 321.
    int text_x1, text_x2;  // white pixels only within these columns (none when x1 > x2)
  };
  struct Case {
    const char* what;
    bool info;
    // For the error box l1 holds the entry number as digits, and l2 is not used.
    std::string l1, l2;
    std::vector<Bar> bars;
  };
  const Case cases[] = {
      {"info, first line only", true, "abc", "", {{189, true, 298, 321}, {214, false, 1, 0}}},
      {"info, second line only", true, "", "  Hello", {{189, false, 1, 0}, {214, true, 290, 329}}},
      {"error, empty entry", false, "40", "", {{209, true, 1, 0}}},
      // "   Helpfile not found     ": the text from the fourth to the 21st character.
      {"error, entry 0", false, "0", "", {{209, true, 194, 170 + 8 * 21 - 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetLibraryState();
    hosts::Headless host(Config());
    StartBox(host, [&c] {
      if (c.info) {
        uilib::InfoBox("< Info >", c.l1, c.l2);
      } else {
        uilib::ErrorBox(std::stoi(c.l1));
      }
      return true;
    });
    ASSERT_FALSE(host.Finished());
    const Frame open = Snapshot();
    for (const Bar& b : c.bars) {
      SCOPED_TRACE(testing::Message() << "bar at y " << b.y1);
      // Panel and text are both colour 15, so the white count measures the panel where no bar is
      // drawn and the text where there is one.
      const int blue = Count(open, 1, 168, b.y1, 472, b.y1 + 12);
      const int white = Count(open, 15, 168, b.y1, 472, b.y1 + 12);
      if (!b.shown) {
        EXPECT_EQ(blue, 0);
        EXPECT_EQ(white, 305 * 13);  // the white panel
        continue;
      }
      EXPECT_EQ(At(open, 168, b.y1), 1);
      EXPECT_EQ(At(open, 472, b.y1 + 12), 1);
      EXPECT_EQ(At(open, 167, b.y1), 15);
      EXPECT_EQ(At(open, 473, b.y1 + 12), 15);
      if (b.text_x1 > b.text_x2) {
        EXPECT_EQ(white, 0);
        continue;
      }
      EXPECT_GT(white, 0);
      // Equal counts for the whole bar and for the text columns mean that no white pixel lies
      // outside those columns.
      EXPECT_EQ(white, Count(open, 15, b.text_x1, b.y1, b.text_x2, b.y1 + 12)) << "text misplaced";
    }
    // The button area is marked: white panel XOR 10 gives 5, the blue text 1 XOR 10 gives 11.
    EXPECT_EQ(At(open, 295, 238), 5);
    // The marking ends at column 343 and row 252; one step to the right or below shows the plain
    // panel again.
    EXPECT_EQ(At(open, 343, 252), 5);
    EXPECT_EQ(At(open, 344, 252), 15);
    EXPECT_EQ(At(open, 295, 253), 15);
    EXPECT_GT(Count(open, 11, 295, 238, 343, 252), 20);
    host.Key("Enter");
    ASSERT_TRUE(host.RunUntilIdle());
    ASSERT_TRUE(host.Finished());
    ExpectScreenRestored();
  }
}

// ---- the printer box ---------------------------------------------------------------------

struct PrinterBoxTest : GraphicsBoxesTest {
  pc::Printer& Prn(hosts::Headless& host) { return *host.machine().Part<pc::Printer>(); }
  // The log runs from the creation of the host, so a second box adds its tones behind those of the
  // first.
  static std::vector<unsigned> Tones(hosts::Headless& host) {
    std::vector<unsigned> hz;
    for (const pc::SpeakerEvent& e : host.machine().Part<pc::Speaker>()->log()) hz.push_back(e.hz);
    return hz;
  }
  // Single pixels could match the scribbled picture by chance, so white corners, grey inside,
  // black beyond the lower right corner and enough white for the text must all be found together.
  static bool BoxShown(const Frame& f) {
    return At(f, 189, 199) == 15 && At(f, 449, 279) == 15 && At(f, 195, 205) == 7 &&
           At(f, 455, 285) == 0 && Count(f, 15, 190, 200, 448, 278) > 100;
  }
};

TEST_F(PrinterBoxTest, ReadyPrinterNoBoxNoTone) {
  for (int port : {1, 2, 3, 0, 9}) {
    SCOPED_TRACE(testing::Message() << "port " << port);
    ResetLibraryState();
    hosts::Headless host(Config());
    StartBox(host, [port] { return uilib::PrinterErrorBox(port); });
    // No input was sent, so the program can only have finished if no box waited.
    ASSERT_TRUE(host.Finished());
    EXPECT_TRUE(result);
    EXPECT_TRUE(Tones(host).empty());
    ExpectScreenRestored();
  }
}

// LPT1 is switched off. Ports 0 and 7 stand for LPT1; LPT2 is ready.
TEST_F(PrinterBoxTest, AnswersRetryEscAndPrinterComingOn) {
  enum class Do { Esc, RightButton, SwitchOn, ClearThenKey, NotShown };
  struct Case {
    const char* what;
    int port;
    Do action;
    bool want;
  };
  const Case cases[] = {
      {"Esc gives up", 1, Do::Esc, false},
      {"right button gives up", 1, Do::RightButton, false},
      {"the printer comes on while waiting", 1, Do::SwitchOn, true},
      {"a key retries until the printer is on", 1, Do::ClearThenKey, true},
      {"port 0 tests LPT1", 0, Do::Esc, false},
      {"port 7 tests LPT1", 7, Do::Esc, false},
      {"port 2 is ready", 2, Do::NotShown, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetLibraryState();
    hosts::Headless host(Config());
    // The fault index counts from 0, so 0 is LPT1. The fault must be set before StartBox, because
    // the printer is tested as soon as the program runs.
    Prn(host).SetFault(0, pc::Printer::Fault::NotReady);
    StartBox(host, [&c] { return uilib::PrinterErrorBox(c.port); });
    if (c.action == Do::NotShown) {
      ASSERT_TRUE(host.Finished());
      EXPECT_EQ(result, c.want);
      continue;
    }
    ASSERT_FALSE(host.Finished());
    EXPECT_TRUE(BoxShown(Snapshot()));
    EXPECT_EQ(Tones(host), (std::vector<unsigned>{800, 0}));
    switch (c.action) {
      case Do::Esc:
        host.Key("Esc");
        break;
      case Do::RightButton:
        host.Mouse(10, 10, 2);
        host.Mouse(10, 10, 0);
        break;
      case Do::SwitchOn:
        // No key is sent here: the box has to notice the printer by itself.
        Prn(host).SetFault(0, pc::Printer::Fault::None);
        break;
      case Do::ClearThenKey:
        // Another key while the printer is still off: the box comes again, with its tone.
        host.Key("A");
        ASSERT_TRUE(host.RunUntilIdle());
        ASSERT_FALSE(host.Finished());
        EXPECT_TRUE(BoxShown(Snapshot()));
        EXPECT_EQ(Tones(host), (std::vector<unsigned>{800, 0, 800, 0}));
        Prn(host).SetFault(0, pc::Printer::Fault::None);
        host.Key("Space");
        break;
      // These cases have left the loop body above; the label is there so that the switch names
      // every action.
      case Do::NotShown:
        break;
    }
    // Lets machine time pass, so that a box waiting without input can test the printer again.
    host.Wait(5);
    ASSERT_TRUE(host.RunUntilIdle());
    ASSERT_TRUE(host.Finished());
    EXPECT_EQ(result, c.want);
    ExpectScreenRestored();
    // The box leaves the small font at size 2, centred both ways.
    EXPECT_EQ(text_after, (pc::TextSettings{pc::kFontSmall, pc::kTextHorizontal, 2,
                                            pc::kJustifyCentre, pc::kJustifyVCentre}));
  }
}

}  // namespace

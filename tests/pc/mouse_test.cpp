/*
 * Drives the mouse through interrupt 33h as a program does and compares the registers that come
 * back with the View() a host draws from. Input comes in through Post(), with a position and the
 * state of the buttons. The fixture holds one machine on a virtual clock, and a test must call
 * Attach before it uses the mouse pointer, which is null until then. Tables that run several cases
 * on one machine begin each case with function 0, so that ranges, visibility and position start
 * afresh.
 */
#include "pc/mouse.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc/bios_data.h"

namespace {

struct IdleCounter : pc::HostLink {
  int calls = 0;
  void Idle() override { ++calls; }
};

struct MouseFixture : ::testing::Test {
  pc::Machine m{std::make_unique<pc::VirtualClock>()};
  pc::Mouse* mouse = nullptr;

  // The mode byte goes into the BIOS data before AttachMouse runs, so the mouse finds the wanted
  // mode from the start. A Mouse comes back even when present is false, so the pointer is set
  // either way.
  void Attach(bool present, uint8_t video_mode = 3) {
    m.Poke8(pc::Machine::Bda(pc::bda::kVideoMode), video_mode);
    pc::Config cfg;
    cfg.mouse = present;
    mouse = &pc::AttachMouse(m, cfg);
  }
  pc::Regs Call(uint16_t fn, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
    pc::Regs r;
    r.ax = fn;
    r.bx = bx;
    r.cx = cx;
    r.dx = dx;
    m.Int(0x33, r);
    return r;
  }
};

TEST_F(MouseFixture, ResetAnswersWithTwoButtonsAndHidesTheCentredPointer) {
  struct Case {
    uint8_t mode;
    int centre_x, centre_y, max_x, max_y;
    bool graphics;
  };
  // The centre is half the screen size: 640 / 2 = 320 across, and 200, 480 or 350 lines give 100,
  // 240 or 175 down.
  const Case cases[] = {
      {3, 320, 100, 639, 199, false},
      {7, 320, 100, 639, 199, false},
      {0x12, 320, 240, 639, 479, true},
      {0x10, 320, 175, 639, 349, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("video mode " + std::to_string(c.mode));
    // Attach runs for the first case only, so in later cases the reset itself has to pick up the
    // new mode from the BIOS data.
    m.Poke8(pc::Machine::Bda(pc::bda::kVideoMode), c.mode);
    if (!mouse) Attach(true, c.mode);
    // Show the pointer and move it off centre, so the reset below has something to undo.
    Call(1);
    Call(4, 0, 5, 5);
    const pc::Regs r = Call(0);
    EXPECT_EQ(r.ax, 0xFFFF);
    EXPECT_EQ(r.bx, 2);
    const pc::Regs p = Call(3);
    EXPECT_EQ(p.cx, c.centre_x);
    EXPECT_EQ(p.dx, c.centre_y);
    const pc::PointerView v = mouse->View();
    EXPECT_FALSE(v.visible);
    EXPECT_EQ(v.graphics, c.graphics);
    // A post far outside the screen stops at the largest coordinate, which reveals the range the
    // reset has set.
    mouse->Post(5000, 5000, 0);
    const pc::Regs far = Call(3);
    EXPECT_EQ(far.cx, c.max_x);
    EXPECT_EQ(far.dx, c.max_y);
  }
}

TEST_F(MouseFixture, PositionsReadInTextCellsAndPixels) {
  struct Case {
    uint8_t mode;
    int x, y;         // posted by the host
    int cx, dx;       // reported by function 3
    int column, row;  // text cells under the /8 rule (text modes only)
  };
  // Posts outside the screen are clamped at both ends: 700,300 becomes 639,199 and -4,-9 becomes
  // 0,0. In text modes x 639 lies in column 639 / 8 + 1 = 80 and y 199 in row 199 / 8 + 1 = 25.
  const Case cases[] = {
      {3, 639, 199, 639, 199, 80, 25},  {3, 0, 0, 0, 0, 1, 1},
      {3, 15, 8, 15, 8, 2, 2},          {3, 700, 300, 639, 199, 80, 25},
      {3, -4, -9, 0, 0, 1, 1},          {7, 639, 199, 639, 199, 80, 25},
      {0x12, 639, 479, 639, 479, 0, 0}, {0x12, 800, 600, 639, 479, 0, 0},
      {0x12, 321, 250, 321, 250, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.mode) + " post " + std::to_string(c.x) + "," +
                 std::to_string(c.y));
    m.Poke8(pc::Machine::Bda(pc::bda::kVideoMode), c.mode);
    if (!mouse) Attach(true, c.mode);
    Call(0);
    mouse->Post(c.x, c.y, 0);
    const pc::Regs r = Call(3);
    EXPECT_EQ(r.cx, c.cx);
    EXPECT_EQ(r.dx, c.dx);
    EXPECT_EQ(mouse->View().x, c.cx);
    EXPECT_EQ(mouse->View().y, c.dx);
    // Columns count from 1, so 0 is free to mark the graphics cases, which have no cell to check.
    if (c.column) {
      EXPECT_EQ(r.cx / 8 + 1, c.column);
      EXPECT_EQ(r.dx / 8 + 1, c.row);
    }
  }
}

TEST_F(MouseFixture, ShowAndHideCountLikeTheDriver) {
  struct Case {
    std::vector<uint16_t> fns;  // after a reset
    bool visible;
  };
  // The results fit a counter that a reset sets to -1, that function 1 raises no higher than 0 and
  // function 2 lowers, with the pointer visible at 0. So 1,1,2 ends at -1 and is hidden, while
  // 2,2,1,1 goes down to -3 and back to -1, and needs one more call to show.
  const Case cases[] = {
      {{}, false},          {{1}, true},           {{1, 1, 1}, true},       {{1, 1, 2}, false},
      {{1, 1, 2, 1}, true}, {{2, 2, 1, 1}, false}, {{2, 2, 1, 1, 1}, true}, {{1, 0}, false},
  };
  Attach(true);
  for (const Case& c : cases) {
    std::string trace = "functions:";
    for (uint16_t f : c.fns) trace += ' ' + std::to_string(f);
    SCOPED_TRACE(trace);
    Call(0);
    for (uint16_t f : c.fns) Call(f);
    EXPECT_EQ(mouse->View().visible, c.visible);
  }
}

TEST_F(MouseFixture, RangesClampThePositionTheMovesAndThePosts) {
  struct Case {
    int16_t x1, x2, y1, y2;  // as given to functions 7 and 8 (possibly reversed)
    int16_t move_x, move_y;  // function 4
    int at_x, at_y;          // position after the ranges were set (from the centre)
    int moved_x, moved_y;    // after function 4
  };
  // Setting a range moves the pointer at once if it lies outside: from the centre 320,100 the
  // ranges 0..79 and 0..24 pull it to 79,24. In the last case x goes to 5 and y stays at 100, then
  // function 4 asks for -50,10 and gets -10,10. A reversed pair gives the same range as an ordered
  // one.
  const Case cases[] = {
      {100, 200, 50, 60, 0, 0, 200, 60, 100, 50},     {200, 100, 60, 50, 0, 0, 200, 60, 100, 50},
      {0, 639, 0, 199, 639, 199, 320, 100, 639, 199}, {0, 79, 0, 24, 500, 100, 79, 24, 79, 24},
      {-10, 5, 0, 199, -50, 10, 5, 100, -10, 10},
  };
  Attach(true);
  for (const Case& c : cases) {
    SCOPED_TRACE("x " + std::to_string(c.x1) + ".." + std::to_string(c.x2) + " y " +
                 std::to_string(c.y1) + ".." + std::to_string(c.y2));
    Call(0);
    // Negative limits travel as 16-bit two's complement, -10 as FFF6h, which is why the results
    // are cast back to int16_t before they are compared.
    Call(7, 0, static_cast<uint16_t>(c.x1), static_cast<uint16_t>(c.x2));
    Call(8, 0, static_cast<uint16_t>(c.y1), static_cast<uint16_t>(c.y2));
    pc::Regs r = Call(3);
    EXPECT_EQ(static_cast<int16_t>(r.cx), c.at_x);
    EXPECT_EQ(static_cast<int16_t>(r.dx), c.at_y);
    Call(4, 0, static_cast<uint16_t>(c.move_x), static_cast<uint16_t>(c.move_y));
    r = Call(3);
    EXPECT_EQ(static_cast<int16_t>(r.cx), c.moved_x);
    EXPECT_EQ(static_cast<int16_t>(r.dx), c.moved_y);
    mouse->Post(10000, 10000, 0);
    r = Call(3);
    // No cast is needed here, because the upper limit is not negative in any case of the table.
    EXPECT_EQ(r.cx, std::max(c.x1, c.x2));
    EXPECT_EQ(r.dx, std::max(c.y1, c.y2));
  }
}

TEST_F(MouseFixture, WithoutADriverTheVectorStaysAPlainReturn) {
  const pc::Vector before = m.GetVector(0x33);
  Attach(false);
  EXPECT_TRUE(m.GetVector(0x33) == before);
  EXPECT_FALSE(mouse->installed());
  // Function 0 goes in with AX 0, and a plain return leaves it so. That 0 is how a program learns
  // that there is no driver, as an installed one answers FFFFh.
  EXPECT_EQ(Call(0).ax, 0);
  mouse->Post(100, 100, 3);
  Call(1);
  const pc::Regs r = Call(3);
  EXPECT_EQ(r.bx, 0);
  EXPECT_EQ(r.cx, 0);
  EXPECT_EQ(r.dx, 0);
  EXPECT_FALSE(mouse->View().visible);
}

TEST_F(MouseFixture, ButtonsReportLeftAndRightAndAQuickClickIsSeenByTwoPolls) {
  Attach(true);
  Call(0);
  struct Step {
    std::vector<int> posted;  // button states posted before the poll
    int reported;
  };
  // The steps run on from one another without a reset. A press and release between two polls, {1,
  // 0}, is reported by the next two polls and then gone. A button that a poll has already seen
  // down is reported up at the first poll after its release. Quick clicks of both buttons add up
  // to 3, and bit 2 (value 4) is not reported.
  const Step steps[] = {
      {{1}, 1}, {{}, 1},           {{0}, 0}, {{2}, 2}, {{3}, 3},    {{0}, 0}, {{1, 0}, 1}, {{}, 1},
      {{}, 0},  {{2, 0, 1, 0}, 3}, {{}, 3},  {{}, 0},  {{1, 0}, 1}, {{1}, 1}, {{0}, 0},    {{4}, 0},
  };
  int i = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE("step " + std::to_string(i++));
    for (int b : s.posted) mouse->Post(10, 10, b);
    EXPECT_EQ(Call(3).bx, s.reported);
  }
}

// A program polls with one call for the buttons and one for the position (either first); a
// click that comes and goes anywhere between its polls must reach the buttons call.
TEST_F(MouseFixture, AQuickClickReachesTheButtonsCallOfAPollWhereverItFalls) {
  Attach(true);
  struct Case {
    const char* name;
    bool buttons_first;
    int click_before_call;  // the click happens just before this call (0..3)
  };
  const Case cases[] = {
      {"buttons first, before the buttons call", true, 0},
      {"buttons first, between buttons and position", true, 1},
      {"buttons first, before the next poll", true, 2},
      {"position first, before the position call", false, 0},
      {"position first, between position and buttons", false, 1},
      {"position first, before the next poll", false, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Call(0);
    int clicks_seen = 0;
    // Six calls make three polls of two calls each. A click must last for exactly two calls: with
    // one, a click just before the position call would be lost, and with three, a click just
    // before the buttons call would be counted twice.
    for (int call = 0; call < 6; ++call) {
      if (call == c.click_before_call) {
        mouse->Post(40, 30, 1);
        mouse->Post(40, 30, 0);
      }
      // Even calls ask for the buttons when they come first, odd calls otherwise.
      const bool buttons_call = (call % 2 == 0) == c.buttons_first;
      const pc::Regs r = Call(3);
      if (buttons_call && (r.bx & 1)) ++clicks_seen;
    }
    EXPECT_EQ(clicks_seen, 1);
  }
}

TEST_F(MouseFixture, PressAndReleaseInformationCountsEachButtonSinceItsLastCall) {
  Attach(true);
  Call(0);
  // A post carries the state of both buttons, so presses and releases come from the difference to
  // the post before: 1 then 3 is a press of the right button alone.
  mouse->Post(10, 20, 1);    // left down
  mouse->Post(30, 40, 0);    // left up
  mouse->Post(50, 60, 1);    // left down
  mouse->Post(70, 80, 3);    // right down too
  mouse->Post(90, 100, 1);   // right up
  mouse->Post(110, 120, 0);  // left up
  mouse->Post(130, 140, 2);  // right down, held
  struct Case {
    uint16_t fn, button;
    uint16_t count, x, y;
  };
  // The order matters, because reading a count clears it but keeps the position: the second {5, 0}
  // finds 0 presses, still at 50,60. Buttons 2 and 7 answer with zeros.
  const Case cases[] = {
      {5, 0, 2, 50, 60}, {6, 0, 2, 110, 120}, {5, 1, 2, 130, 140}, {6, 1, 1, 90, 100},
      {5, 0, 0, 50, 60}, {6, 1, 0, 90, 100},  {5, 2, 0, 0, 0},     {6, 7, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("function " + std::to_string(c.fn) + " button " + std::to_string(c.button));
    const pc::Regs r = Call(c.fn, c.button);
    EXPECT_EQ(r.ax, 2) << "the buttons down now";
    EXPECT_EQ(r.bx, c.count);
    EXPECT_EQ(r.cx, c.x);
    EXPECT_EQ(r.dx, c.y);
  }
  // The left button goes down again here, which leaves one unread press for the reset to clear.
  // The right one was down already.
  mouse->Post(5, 5, 3);
  Call(0);
  EXPECT_EQ(Call(5, 0).bx, 0) << "a reset clears the counts";
  EXPECT_EQ(Call(5, 1).bx, 0);
}

TEST_F(MouseFixture, PollsThatFindNothingNewCountAsIdle) {
  Attach(true);
  IdleCounter host;
  m.SetHostLink(&host);
  m.idle_threshold = 3;
  Call(0);
  for (int k = 0; k < 5; ++k) Call(3);
  EXPECT_EQ(host.calls, 3);  // polls 3, 4 and 5 reach the host
  mouse->Post(12, 34, 0);
  // The poll that finds the move sets the count to 0 and the next two bring it to 2, one short of
  // the threshold.
  Call(3);
  Call(3);
  Call(3);
  EXPECT_EQ(host.calls, 3);  // a move starts the count again
  mouse->Post(12, 34, 1);
  Call(3);
  EXPECT_EQ(host.calls, 3);  // so does a button
  for (int k = 0; k < 3; ++k) Call(3);
  EXPECT_EQ(host.calls, 4);
  // The machine belongs to the fixture and outlives this local counter, so the link is cut before
  // host goes out of scope.
  m.SetHostLink(nullptr);
}

TEST_F(MouseFixture, PointerShapesFollowFunctionsNineAndTen) {
  Attach(true, 0x12);
  uint16_t arrow_screen[16], arrow_cursor[16];
  pc::Mouse::DefaultArrow(arrow_screen, arrow_cursor);
  uint16_t screen[16], cursor[16];
  // Every row gets its own value, so a shifted or swapped row shows up in the comparison.
  for (int i = 0; i < 16; ++i) {
    screen[i] = static_cast<uint16_t>(0xF000 + i);
    cursor[i] = static_cast<uint16_t>(0x0100 * i);
  }
  Call(0);
  mouse->SetGraphicsPointerMasks(screen, cursor);
  pc::PointerView v = mouse->View();
  EXPECT_EQ(std::vector<uint16_t>(v.screen, v.screen + 16),
            std::vector<uint16_t>(arrow_screen, arrow_screen + 16))
      << "masks wait for function 9";
  // BX and CX carry the hot spot, and this call puts the masks handed over before into use.
  Call(9, 1, 0);
  v = mouse->View();
  EXPECT_EQ(std::vector<uint16_t>(v.screen, v.screen + 16),
            std::vector<uint16_t>(screen, screen + 16));
  EXPECT_EQ(std::vector<uint16_t>(v.cursor, v.cursor + 16),
            std::vector<uint16_t>(cursor, cursor + 16));
  EXPECT_EQ(v.hot_x, 1);
  EXPECT_EQ(v.hot_y, 0);

  Call(10, 0, 0x7FFF, 0x7000);
  Call(10, 1, 6, 7);  // a hardware cursor request keeps the software pointer
  v = mouse->View();
  EXPECT_EQ(v.text_screen_mask, 0x7FFF);
  EXPECT_EQ(v.text_cursor_mask, 0x7000);

  // A reset brings back the default arrow and hot spot and drops the text mask set above.
  Call(0);
  v = mouse->View();
  EXPECT_EQ(std::vector<uint16_t>(v.screen, v.screen + 16),
            std::vector<uint16_t>(arrow_screen, arrow_screen + 16));
  EXPECT_EQ(v.hot_x, 0);
  EXPECT_NE(v.text_cursor_mask, 0x7000);
}

}  // namespace

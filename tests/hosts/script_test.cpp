/*
 * Tests the input scripts from their text to their effect on a running program. The parser tests
 * check the steps made from each line and the line number and reason in each error. The runner
 * tests start a small program on a headless machine, which talks to it through the PC's screen,
 * keyboard and mouse interrupts, and then play a parsed script against it. The programs record
 * what they saw in variables of the test, which reads them after the run beside the ScriptResult.
 * A program must be started before its script runs.
 */
#include "hosts/script.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>

#include "pc/graphics.h"
#include "pc/machine.h"
#include "rtl/halt.h"

namespace {

using Kind = hosts::ScriptStep::Kind;

TEST(ParseScript, EveryStepKindWithItsArguments) {
  const auto steps = hosts::ParseScript(
      "# a comment\n"
      "\n"
      "key Ctrl+Home\r\n"
      "  type hello world  \n"
      "type \"  two blanks\"\n"
      "mouse 530 100 left\n"
      "mouse 0 479\n"
      "click 10 20\n"
      "click 10 20 right\n"
      "wait 200\n"
      "snap out/screen.png\n"
      "expect \"Hilfe \xC3\xBC\"\n"
      "expect plain words");
  // Fields a step does not use are expected to be zero. Buttons are bits, 1 for left and 2 for
  // right; a click without a button means left, a mouse step without one means none held.
  struct Want {
    Kind kind;
    int line;
    std::string text;
    int x, y, buttons;
    int64_t ms;
  };
  const Want want[] = {
      {Kind::Key, 3, "Ctrl+Home", 0, 0, 0, 0},
      {Kind::Type, 4, "hello world", 0, 0, 0, 0},
      {Kind::Type, 5, "  two blanks", 0, 0, 0, 0},
      {Kind::Mouse, 6, "", 530, 100, 1, 0},
      {Kind::Mouse, 7, "", 0, 479, 0, 0},
      {Kind::Click, 8, "", 10, 20, 1, 0},
      {Kind::Click, 9, "", 10, 20, 2, 0},
      {Kind::Wait, 10, "", 0, 0, 0, 200},
      {Kind::Snap, 11, "out/screen.png", 0, 0, 0, 0},
      {Kind::Expect, 12, "Hilfe \xC3\xBC", 0, 0, 0, 0},
      {Kind::Expect, 13, "plain words", 0, 0, 0, 0},
  };
  // The loop indexes both lists by the number of steps, so a difference in length must end the
  // test here.
  ASSERT_EQ(steps.size(), std::size(want));
  for (size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE("line " + std::to_string(want[i].line));
    EXPECT_EQ(steps[i].kind, want[i].kind);
    EXPECT_EQ(steps[i].line, want[i].line);
    EXPECT_EQ(steps[i].text, want[i].text);
    EXPECT_EQ(steps[i].x, want[i].x);
    EXPECT_EQ(steps[i].y, want[i].y);
    EXPECT_EQ(steps[i].buttons, want[i].buttons);
    EXPECT_EQ(steps[i].ms, want[i].ms);
  }
}

TEST(ParseScript, BadLinesNameTheirLineAndReason) {
  // The limits are those of a 640 by 480 picture: X 640 is one too many. For a text that cannot be
  // typed, the reason names the first such character whole, both of its UTF-8 bytes.
  struct Case {
    const char* script;
    int line;
    const char* reason;
  };
  const Case cases[] = {
      {"kye Enter", 1, "unknown step \"kye\""},
      {"key\n", 1, "key needs one key name"},
      {"# ok\nkey Enter Esc", 2, "key needs one key name"},
      {"key Ctrl+Nothing", 1, "unknown key name \"Ctrl+Nothing\""},
      {"\n\ntype", 3, "type needs a text"},
      {"type \"open", 1, "has no closing \""},
      {"type Gr\xC3\xBC\xC3\x9F", 1, "no key types \"\xC3\xBC\""},
      {"mouse 10", 1, "mouse needs X Y"},
      {"mouse 640 10", 1, "X must be a number from 0 to 639, not \"640\""},
      {"mouse 10 -1", 1, "Y must be a number from 0 to 479"},
      {"mouse 10 10 middle", 1, "unknown mouse button \"middle\""},
      {"click 10 10 both", 1, "unknown mouse button \"both\""},
      {"mouse 1 2 left extra", 1, "at most a button"},
      {"wait", 1, "wait needs one number"},
      {"wait 1.5", 1, "the wait must be a number"},
      {"wait 12ms", 1, "not \"12ms\""},
      {"snap", 1, "snap needs a text"},
      {"expect \"\"", 1, "expect needs a text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    try {
      hosts::ParseScript(c.script);
      // Reached only when the parser accepted the bad script without throwing.
      ADD_FAILURE() << "no error";
    } catch (const hosts::ScriptError& e) {
      EXPECT_EQ(e.line(), c.line);
      const std::string what = e.what();
      // The message must begin with the line number, not merely contain it.
      EXPECT_EQ(what.rfind("line " + std::to_string(c.line) + ": ", 0), 0u) << what;
      EXPECT_NE(what.find(c.reason), std::string::npos) << what;
    }
  }
}

TEST(ParseScript, MissingFileIsAClearError) {
  try {
    hosts::ParseScriptFile("/nonexistent/dir/script.txt");
    ADD_FAILURE() << "no error";
  } catch (const hosts::ScriptError& e) {
    EXPECT_EQ(e.line(), 0);
    EXPECT_NE(std::string(e.what()).find("/nonexistent/dir/script.txt"), std::string::npos);
  }
}

// A program that shows "Bereit " and then every key typed (teletype), ends on Esc, and keeps
// the mouse states it saw; an exit procedure counts its runs.
struct ScriptFixture : ::testing::Test {
  hosts::Headless h;
  // Tells an orderly end, which runs the exit procedure once, from one that skips it or runs it
  // twice.
  int exit_runs = 0;
  std::vector<std::array<int, 3>> mouse;  // buttons, x, y

  static void Show(uint8_t ch) {
    pc::Regs r;
    // Function 0Eh of the video interrupt writes the character in the low byte and advances the
    // cursor: "B" gives 0x0E42.
    r.ax = static_cast<uint16_t>(0x0E00 | ch);
    pc::M().Int(0x10, r);
  }

  void SetUp() override {
    ASSERT_TRUE(h.Start([this] {
      // Registered before the program does anything else, so it is in place however the program
      // ends.
      rtl::AddExitProc([this] { ++exit_runs; });
      for (char c : std::string("Bereit ")) Show(static_cast<uint8_t>(c));
      pc::Regs r;
      // Function 0 of the mouse interrupt resets the driver.
      r.ax = 0;
      pc::M().Int(0x33, r);
      int last = 0;
      for (;;) {
        r.ax = 3;
        pc::M().Int(0x33, r);
        // Packs buttons and position into one number to notice changes: left held at 80,16 gives
        // 1080016. X and Y stay below 1000, so two states cannot share a number. Repeated polls of
        // the same state add nothing to the list.
        const int state = r.bx * 1000000 + r.cx * 1000 + r.dx;
        if (state != last) mouse.push_back({r.bx, r.cx, r.dx});
        last = state;
        // Function 1 only looks for a key and sets the zero flag when there is none. The loop then
        // polls the mouse again, which a blocking read would prevent.
        r.ax = 0x0100;
        pc::M().Int(0x16, r);
        if (r.zf) continue;
        // Function 0 takes out the key just seen; without it the next look would find the same key
        // again.
        r.ax = 0;
        pc::M().Int(0x16, r);
        if (r.al() == 27) return;
        // Keys without a character, such as function keys, give 0 and are not shown.
        if (r.al() != 0) Show(r.al());
      }
    }));
  }

  hosts::ScriptResult Run(const char* script) {
    SCOPED_TRACE(script);
    return hosts::RunScript(h, hosts::ParseScript(script));
  }
};

TEST_F(ScriptFixture, ProgramEndingInsideTheScriptKeepsItsOwnEnd) {
  // Esc makes the program return by itself during the last step, so the end must not be put down
  // to the script running out.
  const auto res = Run("type Hallo Welt\nexpect \"Bereit Hallo Welt\"\nkey Esc\n");
  EXPECT_TRUE(res.ok) << res.message;
  EXPECT_EQ(res.exit_code, 0);
  EXPECT_FALSE(res.ended_by_input_end);
  EXPECT_EQ(exit_runs, 1);
}

TEST_F(ScriptFixture, EndOfScriptEndsTheProgramThroughItsExitProcedures) {
  // Without an Esc the program would poll for ever; the runner has to end it, and its exit
  // procedure must still run.
  const auto res = Run("type ab\nexpect \"Bereit ab\"\n");
  EXPECT_TRUE(res.ok) << res.message;
  EXPECT_TRUE(res.ended_by_input_end);
  EXPECT_TRUE(h.Finished());
  EXPECT_EQ(res.exit_code, 0);
  EXPECT_EQ(exit_runs, 1);
}

TEST_F(ScriptFixture, FailingExpectNamesItsLineAndStopsTheScript) {
  const auto res = Run("type ab\n\nexpect \"zz\"\ntype cd\n");
  EXPECT_FALSE(res.ok);
  // The screen it read, and its lines that are not blank.
  EXPECT_EQ(res.message, "line 3: \"zz\" is not on the text screen, which shows:\n   1: Bereit ab");
  EXPECT_TRUE(res.shows_screen);
  EXPECT_FALSE(h.ScreenContains("abcd"));
  EXPECT_TRUE(res.ended_by_input_end);
  EXPECT_EQ(exit_runs, 1);
}

TEST_F(ScriptFixture, InputAfterTheProgramEndedFails) {
  // Esc ends the program in the first step, so the second has no one to take its key.
  const auto res = Run("key Esc\nkey Enter\n");
  EXPECT_FALSE(res.ok);
  EXPECT_EQ(res.message, "line 2: the program has already ended (exit code 0)");
}

TEST_F(ScriptFixture, WaitLetsVirtualTimePass) {
  const int64_t before = h.machine().Now();
  const auto res = Run("wait 250\nwait 750");
  EXPECT_TRUE(res.ok) << res.message;
  const int64_t passed = h.machine().Now() - before;
  // Now counts nanoseconds: 250 and 750 ms make 1000 times 1000000. Less than one further
  // millisecond may pass.
  EXPECT_GE(passed, 1000 * 1000000LL);
  EXPECT_LT(passed, 1001 * 1000000LL);
}

TEST_F(ScriptFixture, ClickPressesRunsAndReleases) {
  mouse.clear();  // the position after the driver's reset
  // Each click must give two states, pressed and then released at the same place. The mouse step
  // gives one, with both bits set (1 + 2 = 3), and releases nothing.
  const auto res = Run("click 80 16\nclick 8 8 right\nmouse 40 40 both\n");
  EXPECT_TRUE(res.ok) << res.message;
  const std::vector<std::array<int, 3>> want = {
      {1, 80, 16}, {0, 80, 16}, {2, 8, 8}, {0, 8, 8}, {3, 40, 40}};
  EXPECT_EQ(mouse, want);
}

TEST_F(ScriptFixture, SnapWritesAPngOrFailsClearly) {
  const std::filesystem::path dir = std::filesystem::path(WC_BINARY_DIR) / "script_test_snap";
  std::filesystem::create_directories(dir);
  const std::string file = (dir / "screen.png").string();
  // Removes the picture of an earlier run, so that the file read below must come from this one.
  std::filesystem::remove(file);
  auto res = Run(("snap " + file).c_str());
  ASSERT_TRUE(res.ok) << res.message;
  std::ifstream f(file, std::ios::binary);
  // Zeroed, so a file that is missing or too short cannot match the eight-byte PNG signature.
  char sig[8] = {};
  f.read(sig, 8);
  EXPECT_EQ(std::string(sig, 8), "\x89PNG\r\n\x1a\n");
}

TEST(RunScript, SnapIntoAMissingDirectoryFails) {
  hosts::Headless h;
  h.Start([] {
    for (;;) {
      pc::Regs r;
      pc::M().Int(0x16, r);
    }
  });
  const auto res = hosts::RunScript(h, hosts::ParseScript("\nsnap /nonexistent/dir/x.png"));
  EXPECT_FALSE(res.ok);
  EXPECT_EQ(res.message, "line 2: cannot write the snapshot /nonexistent/dir/x.png");
}

TEST(RunScript, ProgramNotStartedIsAnError) {
  hosts::Headless h;
  // Reported through the result and not thrown, and without a line number, since no step is at
  // fault.
  const auto res = hosts::RunScript(h, hosts::ParseScript("key Enter"));
  EXPECT_FALSE(res.ok);
  EXPECT_EQ(res.message, "the program was not started");
}

// A program that waits for Enter, then runs busy with the interrupt mask `mask` and its own
// keyboard handler until that handler sees a code (a capture waiting for its trigger), shows
// "Ende" and waits for Esc. Only a program that left the keyboard's interrupt as its one open
// interrupt waits for a key when its run reaches the time limit; any other is busy.
TEST(RunScript, BusyProgramWaitsForAKeyOnlyWithTheKeyboardInterruptAloneOpen) {
  struct Case {
    uint8_t mask;
    bool waits;
  };
  for (const Case c : {Case{0xFD, true}, Case{0xFC, false}, Case{0xFF, false}}) {
    SCOPED_TRACE(testing::Message() << "mask " << std::hex << int(c.mask));
    hosts::Headless h;
    int hook_codes = 0;
    ASSERT_TRUE(h.Start([&] {
      pc::Machine& m = pc::M();
      pc::Regs r;
      m.Int(0x16, r);  // Enter
      // Mask and handler are kept to be put back later: the read for Esc needs the normal keyboard
      // handler.
      const uint8_t saved_mask = m.In(0x21);
      const pc::Vector saved = m.GetVector(9);
      // Interrupts stay off while mask and vector change, so no key can arrive when only one of
      // them is set.
      m.Cli();
      m.Out(0x21, c.mask);
      m.SetVector(9, m.MakeVector([&](pc::Regs&) {
        // Takes the scan code from the keyboard's port. The write to port 0x20 below tells the
        // interrupt controller that the handler is done; until then it holds back further keyboard
        // interrupts.
        m.In(0x60);
        ++hook_codes;
        m.Out(0x20, 0x20);
      }));
      m.Sti();
      while (hook_codes == 0) m.AdvanceVirtual(1000000);
      m.Cli();
      m.SetVector(9, saved);
      m.Out(0x21, saved_mask);
      m.Sti();
      for (char ch : std::string("Ende")) {
        r.ax = static_cast<uint16_t>(0x0E00 | static_cast<uint8_t>(ch));
        m.Int(0x10, r);
      }
      do {
        r.ax = 0;
        m.Int(0x16, r);
      } while (r.al() != 27);
    }));
    // Shift yields a scan code for the program's handler but no character, so it frees the busy
    // loop without leaving a key for the later read.
    const auto res =
        hosts::RunScript(h, hosts::ParseScript("key Enter\nkey Shift\nexpect \"Ende\"\nkey Esc\n"));
    if (c.waits) {
      EXPECT_TRUE(res.ok) << res.message;
      EXPECT_EQ(res.exit_code, 0);
      EXPECT_FALSE(res.ended_by_input_end);
      EXPECT_GE(hook_codes, 1);
    } else {
      EXPECT_FALSE(res.ok);
      EXPECT_EQ(res.message,
                "line 1: the program did not wait for input within 60000 ms of virtual time");
      EXPECT_EQ(hook_codes, 0);
    }
  }
}

// A program that writes "Textseite" on the text page, opens the graphics screen and draws
// "Timebase = 1.000 µs" and a button label there, then for each key: b a bar over the
// timebase line's value, c a clear, Esc the end.
void StartGraphicsProgram(hosts::Headless& h) {
  ASSERT_TRUE(h.Start([] {
    pc::Machine& m = pc::M();
    pc::Regs r;
    for (char c : std::string("Textseite")) {
      r.ax = static_cast<uint16_t>(0x0E00 | static_cast<uint8_t>(c));
      m.Int(0x10, r);
    }
    pc::Graphics& g = *m.Part<pc::Graphics>();
    g.Open();
    g.SetColour(15);
    g.SetTextStyle(pc::kFontSmall, pc::kTextHorizontal, 5);
    g.SetJustify(pc::kJustifyLeft, pc::kJustifyVCentre);
    // Byte 0xE6 is the micro sign in the PC's character set; scripts and messages write it in
    // UTF-8 as C2 B5.
    g.DrawText(15, 112, "Timebase = 1.000 \xE6s");
    g.SetTextStyle(pc::kFontSmall, pc::kTextHorizontal, 4);
    g.SetJustify(pc::kJustifyCentre, pc::kJustifyVCentre);
    // Centred on 540,58, but listed in messages by its top left corner, 519,54. The left-justified
    // line above keeps its X of 15 there.
    g.DrawText(540, 58, "Zoom +");
    for (;;) {
      r.ax = 0;
      m.Int(0x16, r);
      if (r.al() == 27) return;
      g.SetFill(pc::kFillSolid, 8);
      // Covers X 90 to 300 on the line drawn around Y 112, so the value goes and "Timebase", which
      // starts at 15, stays readable.
      if (r.al() == 'b') g.Bar(90, 100, 300, 125);
      if (r.al() == 'c') g.Clear();
    }
  }));
}

hosts::ScriptResult RunOnGraphics(const char* script) {
  SCOPED_TRACE(script);
  // A new machine for each script, so nothing drawn in one run shows in the next.
  hosts::Headless h;
  StartGraphicsProgram(h);
  return hosts::RunScript(h, hosts::ParseScript(script));
}

TEST(GraphicsScript, ExpectReadsTheTextsDrawnOnTheGraphicsScreen) {
  // Parts of a drawn text match too, and the texts must still be found after a key that draws
  // nothing.
  const auto res = RunOnGraphics(
      "expect \"Timebase = 1.000 \xC2\xB5s\"\n"
      "expect \"Zoom +\"\n"
      "expect \"1.000\"\n"
      "key x\n"
      "expect Timebase\n");
  EXPECT_TRUE(res.ok) << res.message;
}

// A failed expect names the screen it read and lists what shows there, text by text.
TEST(GraphicsScript, AnExpectFailsOnTextsDrawnOverAndOnTheTextPageUnderTheScreen) {
  struct Case {
    const char* script;
    const char* message;
  };
  // "Textseite" is still on the text page, but expect reads the graphics screen while that is
  // open.
  const Case cases[] = {
      {"expect Textseite\n",
       "line 1: \"Textseite\" is not on the graphics screen, which shows:\n"
       "  519,54: Zoom +\n"
       "  15,107: Timebase = 1.000 \xC2\xB5s"},
      {"key b\nexpect \"1.000\"\n",
       "line 2: \"1.000\" is not on the graphics screen, which shows:\n"
       "  519,54: Zoom +\n"
       "  15,107: Timebase"},
      {"key b\nexpect \"Timebase\"\nkey c\nexpect Zoom\n",
       "line 4: \"Zoom\" is not on the graphics screen, which shows:\n  (no text)"},
      {"expect \"\x01\"\n", "line 1: \"\\x01\" is not on the graphics screen"},
  };
  for (const Case& c : cases) {
    const auto res = RunOnGraphics(c.script);
    EXPECT_FALSE(res.ok) << c.script;
    // Compares only as much of the message as the row gives; the last row stops before the list of
    // texts.
    EXPECT_EQ(res.message.substr(0, std::string(c.message).size()), c.message) << c.script;
  }
}

}  // namespace

// The acquisition settings dialogs on the headless host: the time and sample-count boxes, the
// trigger mode list, the bit-pattern and channel dialogs, the commands and the sample-time box.
#include "acquisition/settings_dialogs.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "acquisition/capture.h"
#include "acquisition/command_loop.h"
#include "analyser/shared_state.h"
#include "pc/speaker.h"
#include "rtl/cp437.h"
#include "rtl/files.h"
#include "rtl/text.h"
#include "uilib/graphics_ui_fixture.h"
#include "uilib/messages.h"
#include "uilib/pick_list.h"
#include "uilib/text_helpers.h"

namespace {

using analyser::Analyser;
using wc_test::Frame;

// Input steps: a key name, "=chars" to type, "clear=chars" to type chars and wipe the rest of
// the field, "click X Y" (left button at a screen pixel) or "rclick".
void Send(hosts::Headless& h, const std::vector<std::string>& steps) {
  // Steps run in order. The prefixes are tested before the bare "=", and what matches no form goes
  // to Key as a key name, so "Enter" or "F5" needs no mark.
  for (const std::string& s : steps) {
    if (s.rfind("click ", 0) == 0) {
      int x = 0, y = 0;
      // Only the two numbers are taken from the text; a step that does not parse clicks at 0,0.
      std::sscanf(s.c_str(), "click %d %d", &x, &y);
      // A click is a press and a release: the third argument is the button state, 1 for left, 2
      // for right and 0 for none held.
      h.Mouse(x, y, 1);
      h.Mouse(x, y, 0);
    } else if (s == "rclick") {
      h.Mouse(5, 5, 2);
      h.Mouse(5, 5, 0);
    } else if (s.rfind("clear=", 0) == 0) {
      h.Type(s.substr(6));
      // The new characters go in at the front of the field, so what is left of the old value
      // stands behind them. Ten Dels cover the longest value these tests meet, "-999999999" with
      // ten characters.
      for (int i = 0; i < 10; ++i) h.Key("Del");
    } else if (s[0] == '=') {
      h.Type(s.substr(1));
    } else {
      h.Key(s);
    }
  }
}

// The time grid follows from the two calibration values: a timebase is 1 / reads_per_us + n /
// steps_per_us, with n the delay count. With the defaults n = 125 gives 1.25 + 1.25 = 2.5 us.
// Table tests make a host for each case, so no case sees the screen or keys of the one before.
struct SettingsDialogs : wc_test::GraphicsUiFixture {
  // 1.25 us per port read and 0.01 us per delay step unless a test says otherwise.
  double reads_per_us = 0.8, steps_per_us = 100.0;

  // Starts body on a fresh machine with the analyser's settings reset; runs to the first wait.
  void Run(hosts::Headless& host, std::function<void()> body) {
    // The body reads the two rates through this when it runs, so a test that wants another grid
    // must set them before it calls Run.
    Start(host, [this, body] {
      // The resets come first; the calibration is written after them so that the test's values are
      // the ones the dialog sees.
      analyser::ResetAnalyser();
      uilib::ResetPick();
      Analyser().cal.PortReadsPerMicrosecond = reads_per_us;
      Analyser().cal.DelayStepsPerMicrosecond = steps_per_us;
      body();
    });
  }
  // The input text without its trailing blanks, so a test can compare it with the bare value.
  static std::string Field() { return uilib::TrimRight(uilib::Lib().InputText); }
};

// The first entry is taken or refused. A refused one brings the box back with a usable time in the
// field, and Enter alone must then accept it. The refill 1.251 is just above the smallest time of
// 1.25, and gives 0.001 * 100 = 0.1, so a count of 0.
TEST_F(SettingsDialogs, TimeDialogReadsTheFieldAndRefillsRefusedTimes) {
  struct Case {
    const char* what;
    double steps_per_us;
    std::vector<std::string> first;  // typed into the box as it opens
    const char* refill;              // the field when the box comes back, "" when accepted
    std::vector<std::string> second;
    double timebase;
    int32_t delay_count;
  };
  // With 0.5 steps per us the grid is 1.25, 3.25, 5.25: 4 gives 2.75 * 0.5 = 1.375, so count 1,
  // and 4.3 gives 1.525, so count 2. The largest time offered again, 21474837.7, gives count
  // 2147483645, two below the 32-bit limit.
  const Case cases[] = {
      {"a comma is a point", 100, {"clear=2,5", "Enter"}, "", {}, 2.5, 125},
      {"zero", 100, {"clear=0", "Enter"}, "1.251", {"Enter"}, 1.25, 0},
      {"letters", 100, {"clear=abc", "Enter"}, "1.251", {"Enter"}, 1.25, 0},
      {"below the smallest", 100, {"clear=1.2", "Enter"}, "1.251", {"clear=3", "Enter"}, 3.0, 175},
      {"nearest grid point below", 0.5, {"clear=4", "Enter"}, "", {}, 3.25, 1},
      {"nearest grid point above", 0.5, {"clear=4.3", "Enter"}, "", {}, 5.25, 2},
      {"a count beyond 32 bits",
       100,
       {"clear=99999999", "Enter"},
       "21474837.7",
       {"Enter"},
       1.25 + 2147483645 / 100.0,
       2147483645},
      {"Esc keeps the time", 100, {"clear=7", "Esc"}, "", {}, 1.3, 99},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    hosts::Headless host{Config()};
    steps_per_us = c.steps_per_us;
    double result = 0;
    Run(host, [&] {
      // A value that no accepted case expects: it shows that an accepted time writes the count and
      // that Esc leaves it alone.
      Analyser().acq.DelayCount = 99;
      result = acquisition::AskTimebase(1.3);
    });
    EXPECT_EQ(Field(), "1.3");
    Send(host, c.first);
    ASSERT_TRUE(host.RunUntilIdle());
    if (*c.refill != '\0') {
      // Without this check a box that accepted a bad time would show up only as a wrong result
      // later.
      ASSERT_FALSE(host.Finished()) << "the box should come back";
      EXPECT_EQ(Field(), c.refill);
      Send(host, c.second);
      ASSERT_TRUE(host.RunUntilIdle());
    }
    ASSERT_TRUE(host.Finished());
    // result is written when the dialog returns, so it is compared only after the body is known to
    // have finished.
    EXPECT_NEAR(result, c.timebase, 1e-6);
    EXPECT_EQ(Analyser().acq.DelayCount, c.delay_count);
  }
}

// The kept time is the grid point, not what was typed: 3.9 gives (3.9 - 1.25) * 0.5 = 1.325, so
// count 1 and 3.25 us. The second box shows that as 3.3, while the value itself stays 3.25.
TEST_F(SettingsDialogs, TheNextTimeDialogShowsTheKeptTimeWithOneDecimal) {
  steps_per_us = 0.5;  // grid 1.25, 3.25, 5.25 ...
  double first = 0;
  Run(h, [&] {
    first = acquisition::AskTimebase(analyser::kTimebaseNotSet);
    acquisition::AskTimebase(first);
  });
  EXPECT_EQ(Field(), "-999999999");  // the not-set value, cut to the field
  Send(h, {"clear=3.9", "Enter"});
  ASSERT_TRUE(h.RunUntilIdle());
  EXPECT_DOUBLE_EQ(first, 3.25);
  EXPECT_EQ(Field(), "3.3");
}

// Counts run from 1000 to 40000. One outside, or text that is no number, brings the box back with
// a limit filled in; a fraction is rounded, so 1234.5 becomes 1235 and 2000,4 becomes 2000. Esc
// returns the count passed in.
TEST_F(SettingsDialogs, SampleCountDialogKeepsItsLimits) {
  struct Case {
    std::vector<std::string> first;
    const char* refill;
    int count;
  };
  const Case cases[] = {
      {{"clear=999", "Enter"}, "1000", 1000}, {{"clear=50000", "Enter"}, "40000", 40000},
      {{"clear=1234.5", "Enter"}, "", 1235},  {{"clear=2000,4", "Enter"}, "", 2000},
      {{"clear=x", "Enter"}, "1000", 1000},   {{"clear=5000", "Esc"}, "", 12345},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.first));
    hosts::Headless host{Config()};
    int result = 0;
    Run(host, [&] { result = acquisition::AskSampleCount(12345); });
    EXPECT_EQ(Field(), "12345");
    Send(host, c.first);
    ASSERT_TRUE(host.RunUntilIdle());
    if (*c.refill != '\0') {
      ASSERT_FALSE(host.Finished());
      EXPECT_EQ(Field(), c.refill);
      Send(host, {"Enter"});
      ASSERT_TRUE(host.RunUntilIdle());
    }
    ASSERT_TRUE(host.Finished());
    EXPECT_EQ(result, c.count);
  }
}

// The list starts on the mode passed in, and Esc returns that mode even after the bar has moved.
// When Escaped is already set the call returns the mode without waiting for a key, yet the entries
// must still have been filled in.
TEST_F(SettingsDialogs, TriggerModeList) {
  struct Case {
    const char* what;
    int current;
    bool escaped_before;
    std::vector<std::string> keys;
    int mode;
  };
  const Case cases[] = {
      {"opens on the current mode", 2, false, {"Enter"}, 2},
      {"down from the current mode", 2, false, {"Down", "Enter"}, 3},
      {"up to the first", 3, false, {"Up", "Up", "Enter"}, 1},
      {"Esc keeps the old mode", 1, false, {"Down", "Esc"}, 1},
      {"not shown when cancelled before", 3, true, {}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    hosts::Headless host{Config()};
    int mode = 0;
    size_t heap_before = 0, heap_after = 0;
    std::string entry1, entry3;
    Run(host, [&] {
      uilib::Lib().Escaped = c.escaped_before;
      // Heap use is taken right around the call, so the difference is the dialog's alone.
      heap_before = rtl::HeapUsed();
      mode = acquisition::AskTriggerMode(c.current);
      heap_after = rtl::HeapUsed();
      entry1 = uilib::PickItem(1);
      entry3 = uilib::PickItem(3);
    });
    // In the cancelled case the body has already ended here, so only a list that is open can be
    // checked for its three entries.
    if (!c.escaped_before) {
      ASSERT_FALSE(host.Finished());
      EXPECT_EQ(uilib::Pick().PickCount, 3);
    }
    Send(host, c.keys);
    ASSERT_TRUE(host.RunUntilIdle());
    ASSERT_TRUE(host.Finished());
    EXPECT_EQ(mode, c.mode);
    EXPECT_EQ(entry1, rtl::Fit(" 1 = Any change", 35));
    EXPECT_EQ(entry3, rtl::Fit(" 3 = One bit trigger", 35));
    EXPECT_EQ(heap_after, heap_before);  // the entries are given back
  }
}

// Screen pixels of the channel bars and fields, as the headless mouse takes them.
constexpr int BarX(int i) {
  // Five pixels in from the left edge, well inside a bar that is 16 pixels wide.
  return acquisition::trigger_dialog::BarX1(i) + 5;
}
// Halfway down the bars, which run from y 225 to 255.
constexpr int kBarY = 240;
const std::string kOk = "click 380 266", kInvert = "click 380 246";
std::string ClickBar(int i) {
  return "click " + std::to_string(BarX(i)) + " " + std::to_string(kBarY);
}

// Channels 1 to 4 are the bits 0x40, 0x20, 0x10 and 0x08, and a digit or a click flips one. From
// 0x55 the dialog works on 0x50; "124" flips 0x40, 0x20 and 0x08, which leaves 0x38. Enter and Ok
// store only channel bits, while Esc and the right button leave the old value with its extra bits.
TEST_F(SettingsDialogs, BitPatternDialog) {
  struct Case {
    const char* what;
    std::vector<std::string> steps;
    int value;
  };
  const Case cases[] = {
      {"Enter keeps the pattern", {"Enter"}, 0x50},
      {"1 twice leaves the pattern", {"=11", "Enter"}, 0x50},
      {"digits switch channels", {"=124", "Enter"}, 0x38},
      {"clicks on bars and Ok", {ClickBar(2), ClickBar(3), kOk}, 0x60},
      {"other keys and clicks do nothing", {"=59x", "F5", "click 210 210", "Enter"}, 0x50},
      {"Esc leaves it", {"=2", "Esc"}, 0x55},
      {"right button leaves it", {"=2", "rclick"}, 0x55},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    hosts::Headless host{Config()};
    Frame before;
    Run(host, [&] {
      Analyser().acq.TriggerValue = 0x55;  // channels 1 and 3, plus bits outside the channels
      // Taken before the window opens, to compare with the screen after it has closed.
      before = Snapshot();
      acquisition::AskTriggerPattern();
    });
    const Frame open = Snapshot();
    for (int i = 1; i <= 4; ++i) {
      SCOPED_TRACE(i);
      // A channel whose bit is set has a dark grey bar (8), a clear one a yellow bar (14).
      EXPECT_EQ(At(open, BarX(i), kBarY), (i == 1 || i == 3) ? 8 : 14);
    }
    Send(host, c.steps);
    ASSERT_TRUE(host.RunUntilIdle());
    ASSERT_TRUE(host.Finished());
    EXPECT_EQ(Analyser().acq.TriggerValue, c.value);
    // Diff gives x2 = -1 when the two frames are equal, so the window must have put back what it
    // covered.
    EXPECT_EQ(Diff(before, Snapshot()).x2, -1) << "the window is closed";
  }
}

TEST_F(SettingsDialogs, BitPatternBarsFollowTheDigits) {
  Run(h, [] { acquisition::AskTriggerPattern(); });
  Send(h, {"=13"});
  ASSERT_TRUE(h.RunUntilIdle());
  const Frame f = Snapshot();
  // Indexed by channel number; entry 0 is a filler.
  const int want[] = {0, 8, 14, 8, 14};
  for (int i = 1; i <= 4; ++i) {
    SCOPED_TRACE(i);
    // The whole bar must have the colour: 16 columns by 31 rows, 496 pixels.
    EXPECT_EQ(Count(f, want[i], BarX(i) - 5, 225, BarX(i) + 10, 255), 16 * 31);
  }
}

// The value is the channel's bit plus 1 when the trigger waits for a high level: channel 3 gives
// 16 + 1 = 17, inverted 16. The inversion survives a change of channel: in "-4-" the first minus
// turns it on, 4 picks bit 8, and the second minus turns it off, giving 8 + 1 = 9.
TEST_F(SettingsDialogs, ChannelDialog) {
  struct Case {
    const char* what;
    std::vector<std::string> steps;
    int value;
  };
  const Case cases[] = {
      {"channel 3 waits for a 1", {"=3", "Enter"}, 17},
      {"channel 3 inverted waits for a 0", {"=3-", "Enter"}, 16},
      {"starts on channel 1", {"Enter"}, 65},
      {"invert twice", {"=-4-", "Enter"}, 9},
      {"clicks on bar, Invert and Ok", {ClickBar(3), kInvert, kOk}, 16},
      {"Esc leaves it", {"=3", "Esc"}, 99},
      {"right button leaves it", {"=3", "rclick"}, 99},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    hosts::Headless host{Config()};
    Run(host, [&] {
      // No channel choice gives 99, so finding it again proves that nothing was stored.
      Analyser().acq.TriggerValue = 99;
      acquisition::AskTriggerChannel();
    });
    Send(host, c.steps);
    ASSERT_TRUE(host.RunUntilIdle());
    ASSERT_TRUE(host.Finished());
    EXPECT_EQ(Analyser().acq.TriggerValue, c.value);
  }
}

TEST_F(SettingsDialogs, ChannelBarsShowWhatTheTriggerWaitsFor) {
  // The chosen bar is solid: dark grey while the trigger waits for a 1, yellow for a 0; the
  // others are yellow dots.
  struct Case {
    const char* keys;
    int chosen_colour;
  };
  const Case cases[] = {{"3", 8}, {"3-", 14}};
  constexpr int kFull = 16 * 31;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    hosts::Headless host{Config()};
    Run(host, [] { acquisition::AskTriggerChannel(); });
    host.Type(c.keys);
    ASSERT_TRUE(host.RunUntilIdle());
    const Frame f = Snapshot();
    for (int i = 1; i <= 4; ++i) {
      SCOPED_TRACE(i);
      const int x1 = acquisition::trigger_dialog::BarX1(i), x2 = x1 + 15;
      if (i == 3) {
        EXPECT_EQ(Count(f, c.chosen_colour, x1, 225, x2, 255), kFull);
      } else {
        const int n = Count(f, 14, x1, 225, x2, 255);
        // Dots fill only part of a bar: more than 62 of its 496 pixels are yellow, but not all,
        // which tells them from a solid yellow bar.
        EXPECT_GT(n, kFull / 8);
        EXPECT_LT(n, kFull);
      }
    }
  }
}

// The value tells which dialog ran: from a cleared value, 1 in the pattern dialog gives 64, where
// the channel dialog would give 65. In the last case Esc must cancel only the list; the pattern
// dialog still has to open and take its keys.
TEST_F(SettingsDialogs, TriggerCommandGoesOnToTheDialogOfTheMode) {
  struct Case {
    const char* what;
    int mode_before;
    std::vector<std::string> steps;
    int mode;
    int value;
  };
  const Case cases[] = {
      {"mode 3 then channel 3", 1, {"Down", "Down", "Enter", "=3", "Enter"}, 3, 17},
      {"mode 2 then a pattern", 1, {"Down", "Enter", "=4", "Enter"}, 2, 8},
      {"mode 1 has no dialog", 3, {"Up", "Up", "Enter"}, 1, 0},
      {"Esc in the list keeps mode 2 and opens its dialog",
       2,
       {"Down", "Esc", "=1", "Enter"},
       2,
       64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    hosts::Headless host{Config()};
    Run(host, [&] {
      Analyser().acq.TriggerMode = c.mode_before;
      acquisition::TriggerCommand();
    });
    Send(host, c.steps);
    ASSERT_TRUE(host.RunUntilIdle());
    ASSERT_TRUE(host.Finished());
    EXPECT_EQ(Analyser().acq.TriggerMode, c.mode);
    EXPECT_EQ(Analyser().acq.TriggerValue, c.value);
  }
}

// Time is count times timebase in us, shown in seconds with two decimals: 1500 * 10 us = 0.015 s
// becomes 0.02. A KB is 1000 here and is rounded, so 1500 gives 2 and 25400 gives 25.
TEST_F(SettingsDialogs, SampleTimeTexts) {
  struct Case {
    int count;
    double timebase;
    const char* line1;
    const char* line2;
  };
  const Case cases[] = {
      {40000, 1.25, " Sampletime 0.05 s", "Count of bytes : 40 KB"},
      {1500, 10.0, " Sampletime 0.02 s", "Count of bytes : 2 KB"},
      {1000, 1e6, " Sampletime 1000.00 s", "Count of bytes : 1 KB"},
      {25400, 3.3, " Sampletime 0.08 s", "Count of bytes : 25 KB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.count << " x " << c.timebase);
    const acquisition::SampleTimeLines t = acquisition::SampleTimeText(c.count, c.timebase);
    EXPECT_EQ(t.line1, c.line1);
    EXPECT_EQ(t.line2, c.line2);
  }
}

TEST_F(SettingsDialogs, ShowSampleTimeShowsTheInfoBoxWithThoseLines) {
  Run(h, [] {
    Analyser().acq.SampleCount = 1500;
    Analyser().acq.Timebase = 10.0;
    acquisition::ShowSampleTime();
  });
  const Frame shown = Snapshot();
  // Snapshot takes no host, so the first screen is kept in shown and its machine ended before the
  // reference machine draws.
  h.Finish();
  hosts::Headless ref{Config()};
  Run(ref, [] { uilib::InfoBox("< Info >", " Sampletime 0.02 s", "Count of bytes : 2 KB"); });
  EXPECT_EQ(Diff(shown, Snapshot()).x2, -1);
  // Two blank screens would also be equal; the comparison with an empty frame rules that out.
  EXPECT_GT(Diff(Frame(640 * 480, 0), shown).x2, 0) << "a box is shown";
}

// The panel is drawn in all three cases, but the sample-time box comes only when the time differs
// from the old one. Entering 5.0 again lands on the same grid point, so it counts as no change.
TEST_F(SettingsDialogs, TimebaseCommandPanelAndSampleTimeOnlyOnAChange) {
  struct Case {
    const char* what;
    std::vector<std::string> steps;
    bool box;  // the sample-time box comes up
    double timebase;
  };
  const Case cases[] = {
      {"changed", {"clear=10", "Enter"}, true, 10.0},
      {"the same time", {"Enter"}, false, 5.0},
      {"cancelled", {"Esc"}, false, 5.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    hosts::Headless host{Config()};
    Run(host, [] {
      Analyser().acq.Timebase = 5.0;
      acquisition::TimebaseCommand();
    });
    Send(host, c.steps);
    ASSERT_TRUE(host.RunUntilIdle());
    // A body that has not finished is waiting in the box.
    EXPECT_EQ(!host.Finished(), c.box);
    const Frame f = Snapshot();
    EXPECT_DOUBLE_EQ(Analyser().acq.Timebase, c.timebase);
    // The panel: dark grey with the text in white.
    const int white = Count(f, 15, 11, 99, 261, 131);
    EXPECT_GT(white, 50);
    // Grey and white together must fill the 251 by 33 pixels of the panel, so no third colour may
    // be left in it.
    EXPECT_EQ(Count(f, 8, 11, 99, 261, 131) + white, 251 * 33);
    if (c.box) {
      pc::Speaker& sp = *host.machine().Part<pc::Speaker>();
      // Counted while the box is still open, so that only tones made after it closes can raise the
      // number.
      const size_t tones = sp.log().size();
      Send(host, {"Enter"});
      ASSERT_TRUE(host.RunUntilIdle());
      ASSERT_TRUE(host.Finished());
      EXPECT_GT(sp.log().size(), tones) << "the beep after the grid";
    }
  }
}

// The count starts at 40000 after the reset, so Enter on the unchanged field and Esc both leave it
// there and show no box.
TEST_F(SettingsDialogs, ByteCountCommandShowsTheSampleTimeOnAChange) {
  struct Case {
    std::vector<std::string> steps;
    bool box;
    int count;
  };
  const Case cases[] = {
      {{"clear=2000", "Enter"}, true, 2000},
      {{"Enter"}, false, 40000},
      {{"Esc"}, false, 40000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.steps));
    hosts::Headless host{Config()};
    Run(host, [] {
      Analyser().acq.Timebase = 2.0;
      acquisition::ByteCountCommand();
    });
    Send(host, c.steps);
    ASSERT_TRUE(host.RunUntilIdle());
    EXPECT_EQ(!host.Finished(), c.box);
    EXPECT_EQ(Analyser().acq.SampleCount, c.count);
  }
}

TEST_F(SettingsDialogs, CaptureAsksTheTimeDialogWhenNoTimebaseIsSet) {
  // The capture writes "log_data": drive C is a temporary directory.
  std::string tmpl = (std::filesystem::path(::testing::TempDir()) / "dlg_XXXXXX").string();
  ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
  pc::Config cfg = Config();
  // mkdtemp has put the real directory name into tmpl, so this must come after it.
  cfg.drives['C'].host_dir = tmpl;
  cfg.start_dir = tmpl;
  std::string line2;
  {
    hosts::Headless host{cfg};
    Run(host, [&] {
      acquisition::ResetCapture();
      Analyser().acq.SampleCount = 1000;
      // Capture gets the time dialog as a function and calls it because the reset left the
      // timebase unset; the box therefore opens with the not-set value.
      acquisition::Capture(acquisition::AskTimebase);
      rtl::TextFile f;
      rtl::Assign(f, "log_data");
      rtl::Reset(f);
      // The second ReadLn overwrites the first line, which leaves the timebase line of the file in
      // line2.
      rtl::ReadLn(f, line2);
      rtl::ReadLn(f, line2);
      rtl::Close(f);
    });
    ASSERT_FALSE(host.Finished());
    EXPECT_EQ(Field(), "-999999999");
    Send(host, {"clear=2.004", "Enter"});
    ASSERT_TRUE(host.RunUntilIdle());
    ASSERT_TRUE(host.Finished());
    EXPECT_EQ(host.ExitCode(), 0);
  }
  // The host has gone out of scope by now, so nothing of the machine still uses the directory.
  std::filesystem::remove_all(tmpl);
  // 2.004 is not on the grid: 0.754 * 100 = 75.4 steps become 75, so 2.0 us is both kept and
  // written to the file.
  EXPECT_DOUBLE_EQ(Analyser().acq.Timebase, 1.25 + 75 / 100.0);
  EXPECT_EQ(Analyser().acq.DelayCount, 75);
  EXPECT_EQ(line2, "     2.000");
}

}  // namespace

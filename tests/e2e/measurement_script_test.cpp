// The measurement dialogs driven by a key script through the built program (wavecap --script):
// F2, Shift+F2, F3 and F4 each open over the main screen, show the simulated probe's default
// signals (channel 1 at 1 kHz, 25 % high) in the pictures the script takes, and close with Esc.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "devices/png_file.h"
#include "display/measurements.h"
#include "pc/palette.h"
#include "pc/pc.h"
#include "support/built_program.h"
#include "support/readouts.h"

namespace {

namespace fs = std::filesystem;
using wc_test::ChannelBar;
using wc_test::Frame;
using wc_test::kChannel1Bar;
using wc_test::kSmallBar;
using wc_test::Region;
using wc_test::ShownStepNear;
using wc_test::Shows;

// The step of a frequency readout with this gate.
double Step(int gate) {
  return 1.0 / ((gate - 1) * display::kTickSeconds);
}

struct MeasurementScript : support::BuiltProgramTest {
  MeasurementScript() : BuiltProgramTest("wavecap") {}

  // Runs the script in the temporary directory (with these options before it); the exit code,
  // stderr in err.
  int RunScript(const std::string& script, std::string& err, const std::string& options = "") {
    std::ofstream(dir / "keys.txt", std::ios::binary) << script;
    const std::string line = "cd '" + dir.string() + "' && env -u DISPLAY '" + Program().string() +
                             "' " + options + " --script keys.txt >/dev/null 2>err.txt </dev/null";
    const int status = std::system(line.c_str());
    err = Get(dir / "err.txt");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // A picture the script took, as palette indices.
  Frame Picture(const std::string& name) {
    int w = 0, h = 0;
    std::vector<uint32_t> rgb;
    Frame f;
    EXPECT_TRUE(devices::ReadPng((dir / name).string(), w, h, rgb)) << name;
    if (w != pc::Graphics::kWidth || h != pc::Graphics::kHeight) {
      ADD_FAILURE() << name << " is " << w << "x" << h << ", not the graphics screen";
      return Frame(pc::Graphics::kWidth * pc::Graphics::kHeight, 0xFF);
    }
    f.assign(rgb.size(), 0xFF);
    for (size_t i = 0; i < rgb.size(); ++i)
      for (uint8_t c = 0; c < 16; ++c)
        if (pc::PaletteColour(c).packed() == rgb[i]) f[i] = c;
    return f;
  }
};

TEST_F(MeasurementScript, EachDialogShowsTheProbeAndClosesWithEsc) {
  const std::string script =
      "snap main.png\n"
      "key F2\n"
      "wait 1200\n"  // the first readout came at once; the other three channels follow
      "snap f2.png\n"
      "key Esc\n"
      "key Shift+F2\n"
      "snap shift_f2.png\n"
      "key Esc\n"
      "key F3\n"
      "wait 1000\n"
      "snap f3.png\n"
      "key Esc\n"
      "key F4\n"
      "snap f4.png\n"
      "key Esc\n"
      "snap after.png\n"
      "key Esc\n"  // the highlight to Quit, and fire
      "key Enter\n";
  std::string err;
  ASSERT_EQ(RunScript(script, err), 0) << err;
  EXPECT_EQ(err, "");

  const pc::Config probe;  // the default signals
  const Frame f2 = Picture("f2.png");
  EXPECT_TRUE(Shows(f2, ChannelBar(1), "1.0 KHz") ||
              ShownStepNear(f2, ChannelBar(1), 1000, Step(6)) > 0)
      << "channel 1 should read about 1 kHz";
  EXPECT_NEAR(ShownStepNear(f2, ChannelBar(2), probe.channels[1].hz, Step(6)), probe.channels[1].hz,
              Step(6));
  EXPECT_TRUE(Shows(f2, ChannelBar(3), "4.0 KHz"));
  EXPECT_NEAR(ShownStepNear(f2, ChannelBar(4), probe.channels[3].hz, Step(6)), probe.channels[3].hz,
              Step(6));

  EXPECT_NEAR(ShownStepNear(Picture("shift_f2.png"), kChannel1Bar, 1000, Step(20)), 1000, Step(20))
      << "channel 1 should read about 1000 Hz, in whole steps of the long gate";
  EXPECT_NEAR(wc_test::ShownCountNear(Picture("f3.png"), 1000), 1000, 2)
      << "a second of 1 kHz should count about 1000 pulses";
  EXPECT_TRUE(Shows(Picture("f4.png"), kSmallBar, "25.0 %"));

  // Every dialog restored the trace area it covered.
  const Frame before = Picture("main.png"), after = Picture("after.png");
  EXPECT_EQ(Region(after, 180, 100, 470, 410), Region(before, 180, 100, 470, 410));
}

// Without a signal nothing but a key ends a capture's wait for its trigger or the duty cycle's
// wait for an edge: the program stays busy with only its keyboard interrupt open. The script's
// next key reaches it there as a key pressed in the window does.
TEST_F(MeasurementScript, KeysEndTheWaitsOnlyAKeyEnds) {
  std::string clear_field;  // the time dialog's field emptied
  for (int i = 0; i < 12; ++i) clear_field += "key Del\n";
  struct Case {
    const char* name;
    std::string to_wait;  // from the main screen to the wait, then waiting.png
    const char* end;      // the key that ends the wait, then ended.png
    const char* close;    // what closes the dialog, then closed.png (empty: nothing to close)
  };
  const Case cases[] = {
      {"Start, trigger on any change",
       "key Down\nkey Enter\n" + clear_field + "type 10\nkey Enter\n", "key Shift\n", ""},
      // The key that aborts a pass is taken by the abort; the dialog shows its readout and
      // waits for the next key, which closes it.
      {"F4 on a channel without edges", "key F4\n", "key Esc\n", "key Esc\n"},
  };
  constexpr int kX1 = 200, kY1 = 195, kX2 = 450, kY2 = 290;  // the waiting window, the dialog
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(dir / "log_data");
    std::string err;
    ASSERT_EQ(RunScript("snap main.png\n" + c.to_wait + "snap waiting.png\n" + c.end +
                            "snap ended.png\n" + c.close +
                            "snap closed.png\n"
                            "key Esc\nkey Enter\n",  // Quit: the program is back at its commands
                        err, "--probe none"),
              0)
        << err;
    EXPECT_EQ(err, "");
    const Frame main = Region(Picture("main.png"), kX1, kY1, kX2, kY2);
    const Frame waiting = Region(Picture("waiting.png"), kX1, kY1, kX2, kY2);
    const Frame ended = Region(Picture("ended.png"), kX1, kY1, kX2, kY2);
    const Frame closed = Region(Picture("closed.png"), kX1, kY1, kX2, kY2);
    EXPECT_NE(waiting, main) << "no window while waiting";
    EXPECT_NE(ended, waiting) << "the key did not end the wait";
    if (*c.close != 0) {
      EXPECT_NE(ended, main) << "the dialog should stay open with its readout";
      EXPECT_EQ(closed, main) << "the dialog should close and restore the traces";
    } else {
      EXPECT_EQ(closed, ended);
    }
    EXPECT_FALSE(fs::exists(dir / "log_data")) << "an aborted capture writes no capture file";
  }
}

}  // namespace

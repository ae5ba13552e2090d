#include "acquisition/startup.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>

#include "analyser/hardware.h"
#include "analyser/keyboard_extension.h"
#include "analyser/shared_state.h"
#include "hosts/headless.h"
#include "pc/dos/dos.h"
#include "pc/pc.h"
#include "pc/probe.h"
#include "rtl/files.h"
#include "rtl/halt.h"
#include "rtl/heap.h"
#include "uilib/graphics_screen.h"
#include "uilib/lib_state.h"
#include "uilib/mouse.h"
#include "uilib/text_screen.h"
#include "uilib/window_stack.h"
#include "wavecap/reset.h"

namespace {

namespace fs = std::filesystem;
using analyser::Analyser;
using Files = std::map<std::string, std::string>;
using Writes = std::vector<std::pair<uint16_t, uint8_t>>;

void ResetAll() {
  rtl::ResetRuntime();
  wavecap::ResetAnalyserModules();
}

std::string Describe(const Files& files) {
  std::ostringstream s;
  for (const auto& [name, text] : files) s << name << "=\"" << text << "\" ";
  return files.empty() ? "no files" : s.str();
}

// The analyser as a program on a headless machine whose drive C: is a fresh directory.
struct StartupTest : ::testing::Test {
  fs::path dir;
  pc::Config cfg;
  std::unique_ptr<hosts::Headless> h;

  void SetUp() override {
    std::string tmpl = (fs::path(::testing::TempDir()) / "startup_XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = fs::canonical(tmpl);
    cfg.drives['C'].host_dir = dir.string();
    cfg.start_dir = dir.string();
    cfg.printers = {"none", "none", "none"};
    ResetAll();
  }
  void TearDown() override {
    if (h) h->Finish();
    h.reset();
    ResetAll();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  void Write(const Files& files) {
    for (const auto& [name, text] : files) std::ofstream(dir / name, std::ios::binary) << text;
  }
  std::string Read(const std::string& name) {
    std::ifstream in(dir / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Starts body as a program; returns when it waits for input or ends.
  void Start(std::function<void()> body) {
    h = std::make_unique<hosts::Headless>(cfg);
    if (!h->machine().Part<pc::Dos>()) pc::AttachDos(h->machine(), cfg);
    h->machine().log_ports = true;
    rtl::SetErrorOutput([](const std::string&) {});
    ASSERT_TRUE(h->Start(std::move(body)));
  }
  // Port writes in first..last, in order.
  Writes WritesTo(uint16_t first, uint16_t last) const {
    Writes w;
    for (const pc::PortAccess& a : h->machine().port_log)
      if (a.out && a.port >= first && a.port <= last) w.push_back({a.port, a.value});
    return w;
  }
};

// The counter card's start values as the two variants write them.
Writes CardWrites(bool fixed) {
  Writes w;
  for (uint16_t p = 0xDE4; p <= 0xDF3; ++p) w.push_back({p, 0});
  w.push_back({0xDE3, 0x80});
  if (fixed) w.push_back({0xDE2, 0xFF});
  w.push_back({0xDE0, 0xED});
  w.push_back({0xDE1, 0xFD});
  return w;
}

TEST_F(StartupTest, SettingsFilesAreReadAndMissingOnesKeepTheDefaults) {
  struct Expect {
    uint16_t input_port = 629;
    int printer_port = 1;
    bool laser = true;
    int32_t wait_time = 6000;
    std::array<uint8_t, 9> dirs{1, 1, 1, 1, 1, 1, 1, 1, 1};
    std::array<uint8_t, 4> card{1, 1, 1, 1};
    uint8_t table_33 = 1;
  };
  struct Case {
    Files files;
    Expect want;
  };
  auto with = [](auto change) {
    Expect e;
    change(e);
    return e;
  };
  const Case cases[] = {
      {{}, {}},
      {{{"wavecap.CFG", "2: comment\r\n5: unused\r\n1: dot matrix\r\n"}}, with([](Expect& e) {
         e.printer_port = 2;
         e.laser = false;
       })},
      {{{"wavecap.CFG", "   \r\n\r\nlaser printer\r\n"}},
       with([](Expect& e) { e.printer_port = 0; })},
      {{{"wavecap.CFG", "only words: 3\r\n0\r\n 1 :\r\n"}}, with([](Expect& e) {
         e.printer_port = 0;
         e.laser = false;
       })},
      {{{"wavecap.CFG", "259\r\n"}}, with([](Expect& e) { e.printer_port = 3; })},
      {{{"adr.dat", "889\r\n"}}, with([](Expect& e) { e.input_port = 889; })},
      {{{"adr.dat", "  66425  \r\n"}}, with([](Expect& e) { e.input_port = 889; })},
      {{{"waittime.dat", "123456\r\n"}}, with([](Expect& e) { e.wait_time = 123456; })},
      {{{"ch_dir.dat", "0\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n264\r\n"}},
       with([](Expect& e) { e.dirs = {1, 0, 2, 3, 4, 5, 6, 7, 8}; })},
      {{{"cx7inc.dat", "7\r\n8\r\n9\r\n1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n"}}, with([](Expect& e) {
         e.card = {1, 7, 8, 9};
         e.table_33 = 6;
       })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Describe(c.files));
    SetUp();
    Write(c.files);
    Start([] { acquisition::StartUp(); });
    ASSERT_EQ(h->ExitCode(), 0);
    const auto& hw = Analyser().hw;
    EXPECT_EQ(hw.InputPort, c.want.input_port);
    EXPECT_EQ(hw.OutputPort(), c.want.input_port - 1);
    EXPECT_EQ(hw.PrinterPort, c.want.printer_port);
    EXPECT_EQ(hw.LaserPrinter, c.want.laser);
    EXPECT_EQ(hw.WaitTime, c.want.wait_time);
    EXPECT_EQ(hw.ChannelDirections, c.want.dirs);
    EXPECT_EQ(hw.CardSettings, c.want.card);
    EXPECT_EQ(hw.CardTable[3][3], c.want.table_33);
    EXPECT_EQ(WritesTo(c.want.input_port - 1, c.want.input_port - 1),
              (Writes{{static_cast<uint16_t>(c.want.input_port - 1), 63}}));
    TearDown();
  }
}

TEST_F(StartupTest, CounterCardVariantsFollowTheMarkerFiles) {
  struct Case {
    Files files;
    Writes writes;
  };
  const std::string card = "1\r\n1\r\n1\r\n1\r\n1\r\n1\r\n1\r\n1\r\n1\r\n";
  Writes both = CardWrites(false);
  for (auto w : CardWrites(true)) both.push_back(w);
  const Case cases[] = {
      {{}, CardWrites(false)},
      {{{"no_cx7", ""}}, {}},
      {{{"cx7inc.dat", card}}, both},
      {{{"no_cx7", ""}, {"cx7inc.dat", card}}, CardWrites(true)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Describe(c.files));
    SetUp();
    Write(c.files);
    Start([] { acquisition::StartModules(); });
    EXPECT_EQ(h->ExitCode(), 0);
    EXPECT_EQ(WritesTo(0xDE0, 0xDF3), c.writes);
    TearDown();
  }
}

TEST_F(StartupTest, BadSettingsFilesEndTheProgramWithARunTimeError) {
  const Files cases[] = {
      {{"adr.dat", "0x379\r\n"}},
      {{"adr.dat", ""}},
      {{"waittime.dat", "six thousand\r\n"}},
      {{"ch_dir.dat", "1\r\n2\r\n3\r\n"}},
      {{"cx7inc.dat", "1\r\n2\r\n3\r\n4\r\n"}},
  };
  for (const Files& files : cases) {
    SCOPED_TRACE(Describe(files));
    SetUp();
    Write(files);
    Start([] { acquisition::StartUp(); });
    ASSERT_TRUE(h->Finished());
    EXPECT_NE(h->ExitCode(), 0);
    EXPECT_FALSE(uilib::GraphicsScreen().open);
    // The extension's exit routine ran, whether or not it had been installed.
    EXPECT_FALSE(analyser::KeyboardExtension().installed);
    TearDown();
  }
}

TEST_F(StartupTest, ShutDownSwitchesTheOutputLinesOffAndEndsWithCodeZero) {
  Write({{"adr.dat", "889\r\n"}});
  cfg.input_port = 889;
  Start([] {
    acquisition::StartUp();
    acquisition::ShutDown();
  });
  ASSERT_TRUE(h->Finished());
  EXPECT_EQ(h->ExitCode(), 0);
  EXPECT_EQ(WritesTo(888, 888), (Writes{{888, 63}, {888, 0}}));
  EXPECT_EQ(h->machine().Part<pc::SimProbe>()->output(), 0);
  EXPECT_FALSE(uilib::GraphicsScreen().open);
  EXPECT_FALSE(analyser::KeyboardExtension().installed);
}

// The machine's clock as the calibration loops meet it: every check point costs its share;
// a tick due at T is delivered at the first check point whose time reaches T, and the BIOS
// tick handler's end of interrupt (a write to port 20h) costs 500 ns more.
struct ClockModel {
  int64_t now;
  int64_t next_tick = 1;
  int count = 0;  // ticks delivered since the counter was set to 0
  ClockModel(int64_t t) : now(t) {
    while (pc::TickTimeNs(next_tick) <= now) ++next_tick;
  }
  void Point(int64_t cost) {
    now += cost;
    if (now >= pc::TickTimeNs(next_tick)) {
      ++count;
      ++next_tick;
      now += 500;
    }
  }
  // Turns of a loop that reads the count (cost c) and then does `body` ns of check points,
  // from the first tick until the count reaches 11.
  int64_t CountedTurns(int64_t c, int64_t body) {
    count = 0;
    do Point(c);
    while (count == 0);
    int64_t turns = 0;
    for (;;) {
      Point(c);
      if (count >= 11) return turns;
      if (body) Point(body);
      ++turns;
    }
  }
  // Turns of the capture loop (each a read of `bus` ns, the count looked at without a check
  // point) after a wait for the first tick that reads the count (cost c), until it reaches 11.
  int64_t CaptureTurns(int64_t c, int64_t bus) {
    count = 0;
    do Point(c);
    while (count == 0);
    int64_t turns = 0;
    while (count < 11) {
      Point(bus);
      ++turns;
    }
    return turns;
  }
};

TEST(CalibrateSpeed, RatesFollowFromTheVirtualCosts) {
  struct Case {
    int64_t checkpoint, bus;
  };
  const Case cases[] = {{100, 1000}, {70, 430}, {250, 250}, {33, 2000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "check point " << c.checkpoint << " ns, bus " << c.bus);
    analyser::ResetAnalyser();
    analyser::ResetHardware();
    pc::Config cfg;
    cfg.printers = {"none", "none", "none"};
    cfg.probe_bus_ns = c.bus;
    auto m = pc::CreateMachine(cfg);
    m->costs().checkpoint = c.checkpoint;
    m->AdvanceVirtual(12'345'678);
    ClockModel clock(m->Now());
    const uint64_t steps = m->VirtualSteps();
    acquisition::CalibrateSpeed();
    // The turns are counted, not made one by one: the clock moves a few times for each of the
    // some 35 ticks the calibration waits for (a turn is a step: millions of them).
    EXPECT_LT(m->VirtualSteps() - steps, 1000u);

    const int64_t c1 = clock.CountedTurns(c.checkpoint, 0);
    const int64_t c2 = clock.CaptureTurns(c.checkpoint, c.bus);
    EXPECT_DOUBLE_EQ(Analyser().cal.DelayStepsPerMicrosecond, c1 / 11.0 / 54925.4932);
    // The capture turns, with the margin of the fastest rate taken off.
    EXPECT_DOUBLE_EQ(Analyser().cal.PortReadsPerMicrosecond,
                     (c2 + 0.5) / 9.5 / 54925.4932 / acquisition::kFastestRateMargin);
    EXPECT_EQ(m->Now(), clock.now);
    EXPECT_FALSE(analyser::Hardware().TickCounterInstalled);
  }
}

// The margin of the fastest rate against hosts of known behaviour: the late share of the
// trials at each margin (a host that holds a loop up for `floor` of the time makes at least
// that share late, plus the catch-up after each hold-up, which more margin shortens).
TEST(CalibrateSpeed, TheMarginGrowsWhileThatHelpsAndStopsAtTheHostsFloor) {
  // The catch-up of a loop whose turn behind takes 0.63 of its turn on time.
  const auto held_up = [](double floor) {
    return [floor](double m) {
      return acquisition::RateTrialFigures{floor * m / (m - 0.63), floor};
    };
  };
  struct Case {
    const char* what;
    std::function<acquisition::RateTrialFigures(double)> host;
    double margin;  // chosen
    bool floor_reached;
  };
  const Case cases[] = {
      {"an idle host: the first margin holds", held_up(0.004), 1.5, false},
      {"a host that holds up 0.7 % of the time: up to the margin that holds", held_up(0.007),
       1.5 * 1.25 * 1.25, false},
      // 3.45 % late at 1.5, 3.01 % at 1.875, 2.74 % at 2.34: within half again of the floor.
      {"a host that holds up 2 % of the time: stops near that floor", held_up(0.02),
       1.5 * 1.25 * 1.25, true},
      {"a host that holds up 8 % of the time: stops near that floor", held_up(0.08),
       1.5 * 1.25 * 1.25, true},
      {"late reads that are the loop's own: up to the most margin, not past it",
       [](double m) {
         return acquisition::RateTrialFigures{0.05 / m, 0.001};
       },
       1.5 * 1.25 * 1.25 * 1.25 * 1.25, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<double> tried;
    const acquisition::RateTrials t = acquisition::ChooseRateMargin([&](double m) {
      tried.push_back(m);
      return c.host(m);
    });
    EXPECT_DOUBLE_EQ(t.margin, c.margin);
    EXPECT_EQ(t.floor_reached, c.floor_reached);
    EXPECT_LE(t.margin, acquisition::kMostRateMargin);
    ASSERT_FALSE(tried.empty());
    EXPECT_DOUBLE_EQ(tried.back(), t.margin);  // the margin chosen is one tried, the last
    EXPECT_DOUBLE_EQ(t.late_share, c.host(t.margin).late_share);
  }
}

// The calibration on the real clock counts against timer ticks that the machine's timer thread
// brings. When they do not reach it (IRQ 0 masked), or when that thread cannot run beside it
// (the process may use one CPU, which a real-time loop pinned to it would keep), it must still
// end, with rates from the clock. Run in a child process, so that a loop without end is
// stopped and reported.
TEST(CalibrateSpeed, EndsOnTheRealClockWhenTheTicksDoNotComeOrCannotRun) {
  struct Case {
    const char* what;
    bool mask_ticks, one_cpu;
  };
  const Case cases[] = {
      {"IRQ 0 masked", true, false},
      {"one CPU for the process", false, true},
      {"both", true, true},
  };
  constexpr int kMostSeconds = 30;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (c.one_cpu) {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(sched_getcpu(), &one);
        if (sched_setaffinity(0, sizeof one, &one) != 0) _exit(3);
      }
      ResetAll();
      pc::Config cfg;
      cfg.virtual_clock = false;
      cfg.printers = {"none", "none", "none"};
      auto m = pc::CreateMachine(cfg);  // its timer thread shares the process's CPUs
      if (c.mask_ticks) m->pic().imr |= 0x01;
      acquisition::CalibrateSpeed();
      const analyser::Calibration& cal = Analyser().cal;
      const bool sound =
          std::isfinite(cal.DelayStepsPerMicrosecond) && cal.DelayStepsPerMicrosecond > 0 &&
          std::isfinite(cal.PortReadsPerMicrosecond) && cal.PortReadsPerMicrosecond > 0;
      _exit(sound ? 0 : 2);
    }
    int status = 0;
    pid_t done = 0;
    for (int i = 0; i < kMostSeconds * 100 && done == 0; ++i) {
      done = waitpid(child, &status, WNOHANG);
      if (done == 0) usleep(10'000);
    }
    if (done == 0) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      ADD_FAILURE() << "the calibration did not end within " << kMostSeconds << " s";
      continue;
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2: rates not finite and positive, 3: no affinity";
  }
}

TEST_F(StartupTest, SpeedInfoShowsTheValuesWritesSpeedDatAndClosesOnAKeyOrTheRightButton) {
  struct Close {
    const char* what;
    std::function<void(hosts::Headless&)> input;
    bool closes;
  };
  const Close closes[] = {
      {"left click",
       [](hosts::Headless& h) {
         h.Mouse(300, 240, 1);
         h.Mouse(300, 240, 0);
       },
       false},
      {"both buttons",
       [](hosts::Headless& h) {
         h.Mouse(300, 240, 3);
         h.Mouse(300, 240, 0);
       },
       false},
      {"right button",
       [](hosts::Headless& h) {
         h.Mouse(300, 240, 2);
         h.Mouse(300, 240, 0);
       },
       true},
      {"a key", [](hosts::Headless& h) { h.Key("x"); }, true},
  };
  struct Values {
    double port, delay;
    std::string v1, v2, v3;
  };
  const Values values[] = {{2.0, 8.0, "0.375", "0.125", "2.000"},
                           {1.0, 0.5, "-1.000", "2.000", "1.000"}};
  for (const Close& c : closes)
    for (const Values& v : values) {
      SCOPED_TRACE(testing::Message() << c.what << ", rates " << v.port << " / " << v.delay);
      SetUp();
      bool done = false;
      Start([&] {
        uilib::MouseInit();
        uilib::InitGraphics();
        uilib::MouseStartGraphicsScreen();
        Analyser().cal.PortReadsPerMicrosecond = v.port;
        Analyser().cal.DelayStepsPerMicrosecond = v.delay;
        acquisition::ShowSpeedInfo();
        done = true;
        for (;;) uilib::ReadKey();  // wait for the end of the test
      });
      EXPECT_EQ(uilib::GraphWindowDepth(), 1);
      c.input(*h);
      ASSERT_TRUE(h->RunUntilIdle());
      EXPECT_EQ(done, c.closes);
      if (!c.closes) {
        h->Key("Enter");
        ASSERT_TRUE(h->RunUntilIdle());
        EXPECT_TRUE(done);
      }
      EXPECT_EQ(uilib::GraphWindowDepth(), 0);
      EXPECT_EQ(Read("speed.dat"), "Count \xE6s f\x81r PORT-IN   : " + v.v1 + "\r\n" +
                                       "Count INC f\x81r eine \xE6s  : " + v.v2 + "\r\n" +
                                       "Maximale Abtastfrequenz : " + v.v3 + " MHz\r\n");
      TearDown();
    }
}

}  // namespace

// A rate trial is a capture at the period the count gave. A count cut short by the host (the
// process held up while the ticks came in a burst) gives a period of a second or more, and a
// trial of the usual 40 000 reads at it would keep the program for hours: every trial stays
// within its bound, and a fast period still gets its usual reads and its least duration.
TEST(CalibrateSpeed, EveryRateTrialEndsWithinItsBound) {
  for (const double period_us : {0.05, 0.1, 0.5, 1.0, 5.0, 100.0, 1e4, 1.3e6, 1e9}) {
    SCOPED_TRACE(period_us);
    const uint32_t reads = acquisition::RateTrialReads(period_us);
    ASSERT_GE(reads, 1u);
    const double ns = reads * period_us * 1000.0;
    if (reads > 1) {
      EXPECT_LE(ns, static_cast<double>(acquisition::kRateTrialMostNs));
    }
    if (acquisition::kRateTrialReads * period_us * 1000.0 <= acquisition::kRateTrialMostNs) {
      EXPECT_GE(reads, acquisition::kRateTrialReads);
      EXPECT_GE(ns, std::min(static_cast<double>(acquisition::kRateTrialNs),
                             static_cast<double>(acquisition::kRateTrialMostNs)) *
                        0.999);
    }
  }
}

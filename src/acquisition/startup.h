// wavecap from its start to the main screen and back: the module start-ups in their order, the
// settings files, the counter card's start values, the output lines, the speed calibration,
// the Speed Info command and the end of the program.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace acquisition {

constexpr const char* kSettingsFile = "wavecap.CFG";
constexpr const char* kPortFile = "adr.dat";
constexpr const char* kWaitTimeFile = "waittime.dat";
constexpr const char* kChannelDirFile = "ch_dir.dat";
constexpr const char* kCardFile = "cx7inc.dat";
constexpr const char* kNoCardFile = "no_cx7";
constexpr const char* kSpeedFile = "speed.dat";
constexpr uint8_t kOutputLinesOn = 63;

// Constants of the speed measurement.
constexpr double kTickLengthSeconds = 0.0549254932;
constexpr double kMicrosecond = 1E-6;
constexpr int kFirstTick = 1;
constexpr int kEndTick = 11;
constexpr double kDelayCorrection = -1.0;
constexpr double kPortCorrection = 0.5;
constexpr double kCountRounding = 0.5;
// The fastest sample period offered, as a multiple of the measured capture turn: at first
// kFastestRateMargin, then kRateMarginStep times more while kRateTrials trial captures of
// kRateTrialReads reads (more where they would take less than kRateTrialNs) have more than
// kMostLateShare of them late, at most kMostRateMargin.
// More margin only shortens the catch-up after the host held the loop up, never the hold-up
// itself: where a bare clock loop is held up (by more than half that period) for more than
// kMostLateShare of the time, the steps also end once the trials' late share is within
// kHostFloorSlack of that floor.
constexpr double kFastestRateMargin = 1.5;
constexpr double kRateMarginStep = 1.25;
constexpr double kMostRateMargin = 4.0;
constexpr int kRateTrials = 3;
constexpr uint32_t kRateTrialReads = 40000;
constexpr int64_t kRateTrialNs = 20'000'000;
constexpr double kMostLateShare = 0.01;
constexpr double kHostFloorSlack = 1.5;
// A trial lasts at most kRateTrialMostNs, whatever period the count gave.
constexpr int64_t kRateTrialMostNs = 200'000'000;
// A counted span whose rate by the ticks and by the clock differ by more than
// kSpanAgreement times (the process held up while the ticks came in a burst) is counted again,
// at most kSpanCounts times; the last count stands.
constexpr double kSpanAgreement = 2.0;
constexpr int kSpanCounts = 3;

// The reads of one rate trial at `period_us`: kRateTrialReads, more where they would take less
// than kRateTrialNs, fewer (at least one) where they would take more than kRateTrialMostNs.
uint32_t RateTrialReads(double period_us);

// What the trials of the last calibration on the real clock found (all 0 under the virtual
// clock, which needs none).
struct RateTrials {
  double margin = 0;           // the margin chosen
  double late_share = 0;       // of the trial reads at it, late by more than half a period
  double host_floor = 0;       // the share of time a bare clock loop was held up as long
  bool floor_reached = false;  // more than kMostLateShare late, but more margin would not help
};
const RateTrials& LastRateTrials();
// The trials at one margin: the share of their reads late, and the host's floor at that period.
struct RateTrialFigures {
  double late_share = 0;
  double host_floor = 0;
};
// The steps above: from kFastestRateMargin up, `trial` run at each margin tried.
RateTrials ChooseRateMargin(const std::function<RateTrialFigures(double)>& trial);

enum class CounterCardVariant { Configurable, Fixed };

// The whole start: module start-ups, then the main body up to the open graphics screen.
void StartUp();
// The module start-ups (library, key flush, "waittime.dat", keyboard extension, counter
// card, "ch_dir.dat"), in their order.
void StartModules();
// The main body before the command loop: settings, output lines, calibration (none on a
// device probe, which times its samples itself), graphics.
void StartMainBody();

void ReadSettingsFile();    // "wavecap.CFG"; silent when it cannot be opened
void ReadPortFile();        // "adr.dat" into InputPort
void ReadWaitTimeFile();    // "waittime.dat" into WaitTime
void ReadChannelDirFile();  // "ch_dir.dat" into ChannelDirections 1..8
void ReadCardSettings();    // "cx7inc.dat" lines 1..3 into CardSettings 1..3
void ReadCardTable();       // "cx7inc.dat" lines 1..9 into CardTable, rows outer
void InitCounterCard(CounterCardVariant variant);

// Measures DelayStepsPerMicrosecond and PortReadsPerMicrosecond against the timer tick: the
// delay loop's steps, and capture turns at the fastest rate (FastestTurnsUntilTick) with
// kFastestRateMargin taken off, so that MinSamplePeriod is a period the capture holds.
void CalibrateSpeed();
// The Speed Info command: the window with the three values and "speed.dat".
void ShowSpeedInfo();
// Closes the graphics screen, switches the output lines off and ends the program (code 0).
[[noreturn]] void ShutDown();

// The value of a settings line: the text before the first ":", at most 50 characters,
// trailing blanks removed, as an integer (0 when it is none), low 8 bits.
uint8_t SettingsValue(const std::string& line);

}  // namespace acquisition

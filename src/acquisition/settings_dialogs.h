// The acquisition settings dialogs: the time between samples, the number of samples, the
// trigger mode list, the bit pattern of mode 2 and the trigger channel of mode 3, and the three
// toolbar commands that open them.
#pragma once

#include <string>

namespace acquisition {

// Geometry of the two trigger dialogs (screen pixels; click areas as the mouse reports them).
namespace trigger_dialog {
constexpr int kX1 = 200, kY1 = 200, kX2 = 440, kY2 = 280;
constexpr int kBarY1 = 225, kBarY2 = 255;
constexpr int BarX1(int i) {
  return i * 25 + 220;
}  // channel bar i = 1..4
constexpr int BarX2(int i) {
  return i * 25 + 235;
}
constexpr int kFieldX1 = 339, kFieldX2 = 433;
constexpr int kOkY1 = 261, kOkY2 = 273;
constexpr int kInvertY1 = 241, kInvertY2 = 253;
}  // namespace trigger_dialog

// Texts of the mode list, each padded to 35 characters when the list is filled.
constexpr const char* kTriggerModeTexts[] = {" 1 = Any change", " 2 = Bitpattern",
                                             " 3 = One bit trigger"};

// The number in an edited field: commas become points, blanks go; not a number reads as 0.
double FieldNumber(const std::string& field);

// The time dialog: the new Timebase, on the grid MinSamplePeriod + n x DelayStepTime, with
// DelayCount := n. Times below MinSamplePeriod, or whose n would not fit 32 bits, are refused
// and the field comes back with the nearest acceptable time. Esc gives `current`.
double AskTimebase(double current);
// The sample-count dialog: 1000..40000, rounded; Esc gives `current`.
int AskSampleCount(int current);
// The trigger mode list (1..3). Returns `current` at once when Escaped is set, and also when
// the user leaves the list with Esc.
int AskTriggerMode(int current);
// The bit-pattern dialog of mode 2: digits 1..4 (or clicks on the bars) switch channels;
// Enter keeps the pattern in TriggerValue, Esc (or the right button) leaves it.
void AskTriggerPattern();
// The channel dialog of mode 3: a digit chooses the channel, "-" switches Invert; Enter sets
// TriggerValue to the channel's mask (+ 1 when the trigger waits for a 1).
void AskTriggerChannel();

// The toolbar commands Trigger (1), Timebase (8) and Byte count (12).
void TriggerCommand();
void TimebaseCommand();
void ByteCountCommand();

// The two lines of the sample-time box, and the box itself.
struct SampleTimeLines {
  std::string line1, line2;
};
SampleTimeLines SampleTimeText(int sample_count, double timebase);
void ShowSampleTime();

}  // namespace acquisition

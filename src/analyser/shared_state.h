// The analyser's shared settings, hardware addresses, calibration and view state: one instance
// each, read and written by the acquisition and display modules.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "pc/port_byte.h"

namespace analyser {

constexpr double kTimebaseNotSet = -999999999.0;
constexpr uint16_t kAbortSentinel = 65000;
constexpr int kPreTriggerLast = 255;
constexpr int kDefaultZoom = 2;
// The range of SampleCount: the samples after the trigger slot that a capture stores.
constexpr int kMinSampleCount = 1000, kMaxSampleCount = 40000;
constexpr std::array<uint8_t, 5> kChannelMask = {0, pc::ChannelBit(1), pc::ChannelBit(2),
                                                 pc::ChannelBit(3), pc::ChannelBit(4)};  // 1..4
constexpr uint8_t kAllChannelsMask = pc::kChannelBits;

// Hardware addresses and printer settings.
struct HardwareSettings {
  uint16_t InputPort = 629;
  uint16_t OutputPort() const { return static_cast<uint16_t>(InputPort - 1); }
  int PrinterPort = 1;
  bool LaserPrinter = true;
  uint16_t CardBase = 3552;
  int32_t WaitTime = 6000;
  std::array<uint8_t, 9> ChannelDirections{1, 1, 1, 1, 1, 1, 1, 1, 1};  // 1..8
  std::array<uint8_t, 4> CardSettings{1, 1, 1, 1};                      // 1..3
  std::array<std::array<uint8_t, 4>, 4> CardTable{
      {{1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}}};  // 1..3 x 1..3
};

// Acquisition settings used by the capture.
struct AcquisitionSettings {
  int TriggerMode = 1;
  uint8_t TriggerValue = 0;
  int SampleCount = kMaxSampleCount;
  double Timebase = kTimebaseNotSet;
  int32_t DelayCount = 0;
};

// Calibration, measured once at start-up.
struct Calibration {
  double PortReadsPerMicrosecond = 1.0;
  double DelayStepsPerMicrosecond = 1.0;
  double MinSamplePeriod() const { return 1.0 / PortReadsPerMicrosecond; }
  double DelayStepTime() const { return 1.0 / DelayStepsPerMicrosecond; }
};

// The capture that is shown.
struct ViewState {
  std::string CaptureFileName = "log_data";
  uint16_t CaptureLength = 0;
  int32_t ViewPosition = 0;
  uint8_t ZoomFactor = kDefaultZoom;
  uint16_t MaxViewPosition = 0;
  uint8_t CommandCode = 0;
};

struct AnalyserState {
  HardwareSettings hw;
  AcquisitionSettings acq;
  Calibration cal;
  ViewState view;
};
AnalyserState& Analyser();
void ResetAnalyser();

}  // namespace analyser

// The trace window on any capture file: DrawTraces or ScanForward at a position and zoom taken
// from the input's first bytes, the rest of the input as "log_data". A damaged file stops the
// drawing with a beep; nothing ends the program.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "analyser/capture_file.h"
#include "analyser/shared_state.h"
#include "display/traces.h"
#include "fuzz/fuzz_machine.h"
#include "uilib/graphics_screen.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  const bool scan = fuzz::TakeNumber(in, 1) & 1;
  const auto position = static_cast<uint16_t>(fuzz::TakeNumber(in, 2));
  // ZoomFactor's range: 2..64.
  const auto zoom = static_cast<uint8_t>(2 + fuzz::TakeNumber(in, 1) % 63);
  fuzz::InitFuzzMachine();
  fuzz::ClearDrive();
  fuzz::WriteHostFile(analyser::kCaptureFile, in);
  int drawn = 0;
  const int code = fuzz::RunBounded([&] {
    uilib::InitGraphics();
    analyser::ViewState& v = analyser::Analyser().view;
    v.ViewPosition = position;
    v.ZoomFactor = zoom;
    if (scan) {
      display::ScanForward(analyser::kCaptureFile, position);
    } else {
      display::DrawTraces(analyser::kCaptureFile, position, zoom);
      drawn = display::TraceView().samples_drawn;
    }
    uilib::CloseGraphics();
  });
  if (code != 0)
    fuzz::Finding("the trace window ended the program with code " + std::to_string(code));
  if (zoom * drawn >= display::kTraceWidth + zoom)
    fuzz::Finding("DrawTraces drew " + std::to_string(drawn) + " samples at zoom " +
                  std::to_string(zoom));
  return 0;
}

/*
 * Puts the uilib, acquisition and display modules back to their start by calling each one's own
 * reset in turn; it keeps no state itself.
 */
#include "acquisition/analyser_reset.h"

#include "acquisition/batch.h"
#include "acquisition/capture.h"
#include "acquisition/hardware.h"
#include "acquisition/keyboard_extension.h"
#include "acquisition/shared_state.h"
#include "acquisition/wavecap_main.h"
#include "display/file_chooser.h"
#include "display/main_screen.h"
#include "display/read_command.h"
#include "display/time_cursor.h"
#include "display/traces.h"
#include "uilib/library_reset.h"

namespace acquisition {

void ResetAnalyserModules() {
  uilib::ResetLibraryModules();
  ResetAnalyser();
  ResetHardware();
  ResetKeyboardExtension();
  // Replaces the whole CaptureState, so the time dialog installed at program start is gone
  // afterwards.
  ResetCapture();
  ResetWavecapProgram();
  ResetBatch();
  display::ResetToolbar();
  display::ResetCommandInput();
  display::ResetTraceView();
  display::ResetFileChooser();
  display::ResetTimeCursor();
}

}  // namespace acquisition

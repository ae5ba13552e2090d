/*
 * Calls the reset of each module in turn, the uilib library first and the display modules last, so
 * that globals changed by one test do not reach the next.
 */
#include "wavecap/reset.h"

#include "acquisition/command_loop.h"
#include "analyser/hardware.h"
#include "analyser/keyboard_extension.h"
#include "analyser/shared_state.h"
#include "batch/batch.h"
#include "display/decoder_view.h"
#include "display/file_chooser.h"
#include "display/main_screen.h"
#include "display/read_command.h"
#include "display/time_cursor.h"
#include "display/traces.h"
#include "uilib/library_reset.h"
#include "wavecap/program.h"

namespace wavecap {

void ResetAnalyserModules() {
  uilib::ResetLibraryModules();
  analyser::ResetAnalyser();
  analyser::ResetHardware();
  analyser::ResetKeyboardExtension();
  acquisition::ResetCapture();
  // Clears program_dir too, so HelpFileToUse gives the bare file name until the directory is set
  // again.
  ResetWavecapProgram();
  batch::ResetBatch();
  display::ResetToolbar();
  display::ResetCommandInput();
  display::ResetTraceView();
  display::ResetDecoderView();
  display::ResetFileChooser();
  display::ResetTimeCursor();
}

}  // namespace wavecap

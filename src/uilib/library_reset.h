// Puts every module of the UI library and the run-time library's files and heap back to the
// state a fresh program starts with (tests and fuzz runs use one process for many programs).
// Exit procedures are not touched: see rtl::ResetRuntime.
#pragma once

namespace uilib {

void ResetLibraryModules();

}  // namespace uilib

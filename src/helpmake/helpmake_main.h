// The help compiler's main flow: choose a help source in the file-selection dialog, convert it.
#pragma once

#include "uilib/library_options.h"

namespace helpmake {

// How the library behaves in the help compiler: no "mono" file test, no tone on a full heap,
// and a block cursor on a colour screen.
inline constexpr uilib::LibraryOptions kLibraryOptions{.mono_file_selects_monochrome = false,
                                                       .tone_when_heap_full = false,
                                                       .block_cursor_on_colour_screen = true,
                                                       .editor_sets_cursor_shape = true};

// The program's body (run inside rtl::RunProgram): ends with exit code 1 when the dialog was
// left without a file, else with 0 after the conversion.
void HelpmakeMain();

}  // namespace helpmake

// The small, deliberate differences in how the library behaves for the program it is linked
// into. A program gives its options once, at start, before InitWindows; the library reset puts
// the defaults back. The defaults are the library's full behaviour.
#pragma once

namespace uilib {

struct LibraryOptions {
  // InitWindows switches to monochrome colours when a file "mono" is in the current directory.
  bool mono_file_selects_monochrome = true;
  // OpenWindow sounds a tone after "Nicht genug speicher" when the heap has no room for a window.
  bool tone_when_heap_full = true;
  // CursorOn shows a full block (scan lines 0..7) on a colour screen instead of lines 11..13.
  bool block_cursor_on_colour_screen = false;
  // The text-mode line editor sets the cursor shape (insert or normal) when it starts; without
  // this it leaves the shape as the caller set it.
  bool editor_sets_cursor_shape = true;
};

void SetLibraryOptions(const LibraryOptions& options);
const LibraryOptions& Options();
void ResetLibraryOptions();  // the defaults

}  // namespace uilib

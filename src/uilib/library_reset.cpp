#include "uilib/library_reset.h"

#include "rtl/files.h"
#include "rtl/heap.h"
#include "uilib/graphics_screen.h"
#include "uilib/help_viewer.h"
#include "uilib/lib_state.h"
#include "uilib/library_options.h"
#include "uilib/mouse.h"
#include "uilib/pick_list.h"
#include "uilib/text_screen.h"
#include "uilib/window_stack.h"

namespace uilib {

void ResetLibraryModules() {
  // The window stacks give their blocks back to the heap before the heap forgets them.
  ResetWindowStack();
  ResetGraphicsScreen();
  rtl::ResetHeap();
  rtl::ResetFiles();
  ResetLib();
  ResetMouse();
  ResetTextScreen();
  ResetHelpViewer();
  ResetPick();
  ResetLibraryOptions();
}

}  // namespace uilib

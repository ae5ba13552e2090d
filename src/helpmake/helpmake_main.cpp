#include "helpmake/helpmake_main.h"

#include "helpmake/file_select.h"
#include "helpmake/help_compiler.h"
#include "rtl/halt.h"
#include "uilib/library_options.h"
#include "uilib/window_stack.h"

namespace helpmake {

void HelpmakeMain() {
  uilib::SetLibraryOptions(kLibraryOptions);
  uilib::InitWindows();
  const std::string name = SelectFile("*.hl0", "helpmake");
  if (name.empty()) rtl::Halt(1);
  ConvertHelpSource(name);
  // A help file that would have replaced its own source was refused: nothing was written.
  rtl::Halt(HelpCompiler().same_file ? 1 : 0);
}

}  // namespace helpmake

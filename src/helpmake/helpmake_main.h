// The help compiler's main flow: choose a help source in the file-selection dialog, convert it.
#pragma once

namespace helpmake {

// The program's body (run inside rtl::RunProgram): ends with exit code 1 when the dialog was
// left without a file, else with 0 after the conversion.
void HelpmakeMain();

}  // namespace helpmake

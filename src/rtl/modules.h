// The suite's loadable modules: the back ends that need a large library of their own (protocol
// decoding with libsigrokdecode and Python, the window with SDL2) are built as shared objects
// beside the programs and opened on first use, so that a command that needs none of them loads
// none of them.
#pragma once

#include <string>
#include <vector>

namespace rtl {

// The directories a module is looked for in, in order: the directory named by the environment
// variable WAVECAP_MODULE_DIR alone when it is set; else the running executable's directory
// (the build tree), lib/<multiarch>/wavecap beside the executable's bin/ (an installed tree,
// wherever it lies) and the build tree's program directory (the tests, whose executables lie
// elsewhere in the build).
std::vector<std::string> ModuleDirectories();

// Opens the module FILE ("wavecap-decode.so") of the first of those directories that holds it
// (RTLD_NOW | RTLD_LOCAL, never closed) and gives its function ENTRY. nullptr with `error` set
// to the loader's reason (a library the module needs that is missing, a module found nowhere).
void* ModuleEntry(const std::string& file, const char* entry, std::string& error);

}  // namespace rtl

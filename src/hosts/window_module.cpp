// The window host of a build with SDL2: RunInWindow opens the window module and forwards to it.
#ifndef WC_NO_WINDOW_HOST

#include "hosts/window_module.h"

#include <cstdio>
#include <string>

#include "rtl/modules.h"

namespace hosts {

namespace {

// The local static is built on the first call, so the module is looked up once and later calls get
// the same table or the same error text; a failed load is not tried again.
const WindowModule* Module(std::string& error) {
  static const struct Loaded {
    const WindowModule* table = nullptr;
    std::string error;
    Loaded() {
      std::string why;
      auto* entry = reinterpret_cast<const WindowModule* (*)()>(
          rtl::ModuleEntry(kWindowModuleFile, kWindowModuleEntry, why));
      // Checked before run is touched, because a table of another version may differ in layout or
      // in the types it passes.
      if (entry && entry()->version == kWindowModuleVersion) {
        table = entry();
        return;
      }
      if (entry) why = std::string(kWindowModuleFile) + " is of another build of wavecap";
      error = "the window needs libsdl2-2.0-0 (apt install libsdl2-2.0-0): " + why;
    }
  } loaded;
  // Also assigned on success, which empties the caller's string.
  error = loaded.error;
  return loaded.table;
}

}  // namespace

bool HasWindowHost() {
  return true;
}

bool LoadWindowHost(std::string& error) {
  return Module(error) != nullptr;
}

int RunInWindow(const pc::Config& cfg, std::function<void()> main, WindowOptions opt) {
  std::string error;
  const WindowModule* module = Module(error);
  // Without a module, main is never called and the result is 1.
  if (!module) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  return module->run(cfg, std::move(main), std::move(opt));
}

}  // namespace hosts

#endif

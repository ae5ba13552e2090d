/*
 * Finds a shared object in a list of directories and gives the address of one function in it.
 * ModuleEntry tries the directories of ModuleDirectories in order, and the first file that exists
 * decides: if it fails to load or lacks the function, later directories are not tried.
 */
#include "rtl/modules.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "rtl/text.h"

namespace rtl {

namespace fs = std::filesystem;

std::vector<std::string> ModuleDirectories() {
  if (const char* dir = std::getenv("WAVECAP_MODULE_DIR"); dir && *dir) return {dir};
  std::vector<std::string> dirs;
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec && exe.has_parent_path()) {
    dirs.push_back(exe.parent_path().string());
    // For /usr/bin/x this is WC_MODULE_LIBDIR below /usr.
    dirs.push_back((exe.parent_path().parent_path() / WC_MODULE_LIBDIR).string());
  }
  dirs.push_back(WC_MODULE_BUILD_DIR);
  return dirs;
}

void* ModuleEntry(const std::string& file, const char* entry, std::string& error) {
  const std::vector<std::string> dirs = ModuleDirectories();
  for (const std::string& dir : dirs) {
    const fs::path path = fs::path(dir) / file;
    std::error_code ec;
    if (!fs::exists(path, ec)) continue;
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      const char* why = dlerror();
      error = Printable(why ? why : path.string() + " cannot be loaded");
      return nullptr;
    }
    // Clears an error left from earlier, so that the text read after dlsym belongs to this lookup.
    dlerror();
    void* fn = dlsym(handle, entry);
    if (!fn) {
      const char* why = dlerror();
      error = Printable(why ? why : path.string() + " has no " + entry);
      return nullptr;
    }
    return fn;
  }
  error = file + " is in none of";
  for (size_t i = 0; i < dirs.size(); ++i) error += (i ? ", " : " ") + Printable(dirs[i]);
  return nullptr;
}

}  // namespace rtl

/*
 * Keeps the one current set of options: setting replaces it whole, reading cannot change it.
 */
#include "uilib/library_options.h"

namespace uilib {

namespace {
LibraryOptions g_options;
}

void SetLibraryOptions(const LibraryOptions& options) {
  g_options = options;
}
const LibraryOptions& Options() {
  return g_options;
}
void ResetLibraryOptions() {
  g_options = LibraryOptions{};
}

}  // namespace uilib

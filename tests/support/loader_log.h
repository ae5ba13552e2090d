// What the dynamic loader mapped into a run started with LD_DEBUG=files and
// LD_DEBUG_OUTPUT=DIR/ld: the paths of every shared object (those opened with dlopen included).
#pragma once

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

namespace wc_test {

// The paths the loader's logs DIR/ld.PID name, which are removed once read.
inline std::set<std::string> LoadedObjects(const std::filesystem::path& dir) {
  std::set<std::string> paths;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    if (e.path().filename().string().rfind("ld.", 0) != 0) continue;
    {
      std::ifstream in(e.path());
      for (std::string l; std::getline(in, l);) {
        const size_t at = l.find("file=");
        if (at != std::string::npos) paths.insert(l.substr(at + 5, l.find(' ', at) - at - 5));
      }
    }
    std::filesystem::remove(e.path());
  }
  return paths;
}

}  // namespace wc_test

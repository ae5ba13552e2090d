// Copies one file with the installer's CopyFiles on a virtual PC and prints the seconds it
// took (wall clock). Arguments: source host directory, file name (8.3), target host directory.
// bench_copy.sh compares the time with cp of the same file.
#include <chrono>
#include <cstdio>
#include <string>

#include "hosts/headless.h"
#include "install/copy_files.h"
#include "install/main_flow.h"
#include "install/steps.h"
#include "pc/dos/dos.h"
#include "uilib/library_options.h"
#include "uilib/window_stack.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: bench_copy SOURCE_DIR FILE TARGET_DIR\n");
    return 2;
  }
  pc::Config cfg;
  cfg.drives['C'].host_dir = argv[1];
  cfg.drives['D'].host_dir = argv[3];
  cfg.start_dir = argv[1];
  hosts::Headless host(cfg);
  if (!host.machine().Part<pc::Dos>()) pc::AttachDos(host.machine(), cfg);
  for (const auto& p : host.machine().Part<pc::Dos>()->Problems())
    std::fprintf(stderr, "%s\n", p.c_str());
  const std::string name = argv[2];
  double seconds = 0;
  host.Start([&] {
    uilib::SetLibraryOptions(install::kLibraryOptions);
    uilib::InitWindows();
    install::ChooseInstallColours();
    const auto start = std::chrono::steady_clock::now();
    install::CopyFiles("C:\\", name, "D:\\");
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  });
  if (host.ExitCode() != 0) {
    std::fprintf(stderr, "the copy failed (exit code %d)\n", host.ExitCode());
    return 1;
  }
  std::printf("%.6f\n", seconds);
  return 0;
}

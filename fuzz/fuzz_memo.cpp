// temp.dat, the start-directory memo of helpmake's file-selection dialog, on any bytes: the
// dialog writes it when it opens and reads it back when it ends. The input replaces it while
// the dialog waits for its keys (perhaps into a subdirectory, then Left and Esc); the dialog then
// ends without a choice, the memo is gone and the program is in a directory of its drive.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "fuzz/fuzz_machine.h"
#include "helpmake/file_select.h"
#include "helpmake/helpmake_main.h"
#include "rtl/files.h"
#include "uilib/library_options.h"
#include "uilib/window_stack.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  const uint32_t route = fuzz::TakeNumber(in, 1);
  fuzz::InitFuzzMachine();
  fuzz::ClearDrive();
  std::filesystem::create_directory(fuzz::HostPath("SUB"));
  fuzz::WriteHostFile("A.HL0", "a\r\n");
  const std::string memo(in);
  fuzz::FuzzMachine().between_keys = [&memo] { fuzz::WriteHostFile("temp.dat", memo); };
  // The list shows SUB first: Enter goes into it (the round starts again there).
  if (route & 1) fuzz::QueueKey("Enter");
  if (route & 2) fuzz::QueueKey("Down");
  // An empty list (SUB has no files) opens the side panel, which Left leaves.
  fuzz::QueueKey("Left");
  fuzz::QueueKey("Esc");
  std::string chosen = "?";
  const int code = fuzz::RunBounded([&chosen] {
    uilib::SetLibraryOptions(helpmake::kLibraryOptions);
    uilib::InitWindows();
    chosen = helpmake::SelectFile("*.HL0", "Convert");
    if (rtl::GetDir(0).rfind("C:\\", 0) != 0)
      fuzz::Finding("the dialog left the program in " + rtl::GetDir(0));
  });
  if (code != 0) fuzz::Finding("the dialog ended the program with code " + std::to_string(code));
  if (!chosen.empty()) fuzz::Finding("Esc chose " + chosen);
  if (std::filesystem::exists(fuzz::HostPath("temp.dat"))) fuzz::Finding("the memo stayed");
  return 0;
}

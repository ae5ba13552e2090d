// Both help viewers on any help file: records of any length byte, a last record cut short,
// paging and searching over arbitrary bytes. The input's first byte picks the viewer, the next
// ones a few keys (paging keys, Enter with a search text), the rest is the help file. Esc ends
// the viewer; should it not, the program ends at its next wait once the keys are used up.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_machine.h"
#include "install/main_flow.h"
#include "uilib/graphics_screen.h"
#include "uilib/help_viewer.h"
#include "uilib/library_options.h"
#include "uilib/messages.h"
#include "uilib/mouse.h"
#include "uilib/window_stack.h"

namespace {

constexpr const char* kHelpFile = "fuzz.hlp";
constexpr int kMaxKeys = 12;
constexpr size_t kMaxSearch = 20;
constexpr const char* kPagingKeys[] = {"PgDn", "PgUp", "End", "Home", "Up", "Down", "F10"};

enum class Viewer { Text, Install, Graphics };

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  const auto viewer = static_cast<Viewer>(fuzz::TakeNumber(in, 1) % 3);
  const int keys = static_cast<int>(fuzz::TakeNumber(in, 1) % (kMaxKeys + 1));
  std::string key_ops;
  for (int k = 0; k < keys; ++k) key_ops += static_cast<char>(fuzz::TakeNumber(in, 1));
  // The search text: printable ASCII, typed after each Enter.
  std::string search;
  const size_t search_len = fuzz::TakeNumber(in, 1) % (kMaxSearch + 1);
  for (size_t k = 0; k < search_len; ++k)
    search += static_cast<char>(' ' + fuzz::TakeNumber(in, 1) % 95);

  fuzz::InitFuzzMachine();
  fuzz::ClearDrive();
  fuzz::WriteHostFile(kHelpFile, in);
  for (char op : key_ops) {
    const auto b = static_cast<uint8_t>(op);
    const size_t paging = std::size(kPagingKeys);
    if (b % (paging + 1) < paging) {
      fuzz::QueueKey(kPagingKeys[b % (paging + 1)]);
    } else {
      fuzz::QueueKey("Enter");
      // Types from the field's start when the byte's high bit is set, else where the cursor is.
      if (b & 0x80) fuzz::QueueKey("Home");
      fuzz::QueueText(search);
      fuzz::QueueKey("Enter");
    }
  }
  fuzz::QueueKey("Esc");

  const int code = fuzz::RunBounded([viewer] {
    // The run starts with the library's defaults, which are the options wavecap gives.
    if (viewer == Viewer::Install) uilib::SetLibraryOptions(install::kLibraryOptions);
    uilib::InitWindows();
    uilib::MouseInit();
    uilib::InitMessages();
    uilib::InitColours();
    switch (viewer) {
      case Viewer::Text:
        uilib::ShowHelp(kHelpFile, 1, 7);
        break;
      case Viewer::Install:
        uilib::ShowHelpInstall(kHelpFile, 1, 7);
        break;
      case Viewer::Graphics:
        uilib::InitGraphics();
        uilib::ShowHelp(kHelpFile, 1, 7);
        uilib::CloseGraphics();
        break;
    }
  });
  if (code != 0) fuzz::Finding("a help viewer ended the program with code " + std::to_string(code));
  return 0;
}

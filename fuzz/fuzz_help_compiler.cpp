// The help compiler on any help source: the help file it writes is whole records of a length
// byte of 72 and 72 characters, one per source line, no temporary file stays behind and the
// source is as it was.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "fuzz/fuzz_machine.h"
#include "helpmake/help_compiler.h"
#include "helpmake/helpmake_main.h"
#include "uilib/library_options.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  fuzz::InitFuzzMachine();
  fuzz::ClearDrive();
  fuzz::WriteHostFile("FUZZ.HL0", in);
  fuzz::WriteHostFile("FUZZ.HLP", "an older help file");
  int result = -1;
  const int code = fuzz::RunBounded([&result] {
    uilib::SetLibraryOptions(helpmake::kLibraryOptions);
    result = helpmake::ConvertHelpSource("FUZZ.HL0");
  });
  if (code != 0 || result != 0)
    fuzz::Finding("the conversion ended with exit code " + std::to_string(code) + ", result " +
                  std::to_string(result));
  if (fuzz::ReadHostFile("FUZZ.HL0") != in) fuzz::Finding("the conversion changed its source");
  // The drive's files by their upper-case names: the source, the help file and nothing else.
  std::string out;
  int help_files = 0;
  for (const auto& e : std::filesystem::directory_iterator(fuzz::HostPath(""))) {
    std::string name = e.path().filename().string();
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (name == "FUZZ.HLP") {
      ++help_files;
      out = fuzz::ReadHostFile(e.path().filename().string());
    } else if (name != "FUZZ.HL0") {
      fuzz::Finding("the conversion left the file " + e.path().filename().string());
    }
  }
  if (help_files != 1)
    fuzz::Finding(std::to_string(help_files) + " help files after the conversion");
  if (out.size() % helpmake::kHelpRecordSize != 0)
    fuzz::Finding("the help file has " + std::to_string(out.size()) + " bytes");
  for (size_t r = 0; r < out.size(); r += helpmake::kHelpRecordSize)
    if (static_cast<uint8_t>(out[r]) != helpmake::kHelpLineWidth)
      fuzz::Finding("record " + std::to_string(r / helpmake::kHelpRecordSize) +
                    " has length byte " + std::to_string(static_cast<uint8_t>(out[r])));
  // One record per line: at most one per line end, plus a last line without one.
  size_t line_ends = 0;
  for (char c : in) line_ends += c == '\n' || c == '\r';
  if (out.size() / helpmake::kHelpRecordSize > line_ends + 1)
    fuzz::Finding("more records than source lines");
  return 0;
}

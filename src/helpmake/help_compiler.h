// The help compiler: a help source (*.hl0, a text file) becomes a help file of 73-byte records,
// a length byte of 72 and the line padded or cut to 72 characters.
#pragma once

#include <cstddef>
#include <string>

namespace helpmake {

constexpr size_t kHelpLineWidth = 72;
constexpr size_t kHelpRecordSize = 1 + kHelpLineWidth;
constexpr size_t kSourceLineMax = 255;  // a longer source line's rest is skipped

struct HelpCompilerState {
  std::string source;  // the last conversion's source and help file (DOS paths)
  std::string output;
  int result = 0;          // its I/O result: 0, or why the source could not be read
  bool same_file = false;  // refused: the help file would have been the source itself
};
HelpCompilerState& HelpCompiler();
void ResetHelpCompiler();

// The help file's name for a source: the dot and extension of the file name replaced by
// ".hlp" (always lower case); a name without an extension gets ".hlp" appended.
std::string HelpFileName(const std::string& source);

// Converts the source into the help file HelpFileName(source). Returns the I/O result of
// reading the source (0 = done); a source that cannot be opened leaves everything as it was.
int ConvertHelpSource(const std::string& source);

// The result of a conversion refused because the help file is the source itself (the same
// host file by any name or link): access denied, and nothing is written.
constexpr int kSameFileResult = 5;

// The conversion itself, into any help file name (DOS paths). The records go to a temporary
// file in the help file's directory that replaces the help file only when it is complete: a
// write error removes it, leaves an older help file as it was and ends the program with the
// run-time error. A help file that is the source itself is refused before anything is
// written: kSameFileResult, with HelpCompiler().same_file set.
int ConvertHelpFile(const std::string& source, const std::string& output);

}  // namespace helpmake
